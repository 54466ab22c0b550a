// Runs one writer's open of a history as the salvage sweep asks, and ends this process on the spot
// at the step it names, as a kill or a crash would end the agent there; not part of the product.
//
//   vantrel_salvage_sweep_child.exe <database> <step> <step of a read-out again> <harm the first copy: 0|1>
//
// Exit codes: 0 the open ended, 1 it failed (the reason on standard error), 2 usage, 3 ended at
// the step.
#include <cstdio>
#include <exception>
#include <string>

#include "agent/store/history_store.h"
#include "support/agent/salvage_script.h"

int wmain(int argc, wchar_t** argv) {
    if (argc != 5) {
        std::fputs("usage: vantrel_salvage_sweep_child <database> <step> <read-out-again step> <0|1>\n", stderr);
        return 2;
    }
    try {
        const vantrel::testing::SalvageInterruption kill{vantrel::testing::SalvageInterruption::Way::kill,
                                                         std::stoul(argv[2]), std::stoul(argv[3])};
        vantrel::testing::SalvageStepScript script(argv[1], kill, std::wstring(argv[4]) == L"1");
        const vantrel::HistoryStore store(argv[1], vantrel::StoreOpenMode::writer, script.options());
        return 0;
    } catch (const std::exception& error) {
        std::fprintf(stderr, "%s\n", error.what());
        return 1;
    }
}
