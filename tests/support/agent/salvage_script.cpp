// A salvage run through its steps and interrupted at one of them.
#include "support/agent/salvage_script.h"

#include <cstdint>
#include <fstream>

#include <sqlite3.h>
#include <windows.h>

#include "agent/store/salvage/salvage_files.h"
#include "agent/store/sqlite/database_location.h"

namespace vantrel::testing {

SalvageStepScript::SalvageStepScript(std::filesystem::path database, SalvageInterruption interruption,
                                     bool harm_first_copy)
    : database_(std::move(database)), interruption_(interruption), harm_first_copy_(harm_first_copy) {}

void SalvageStepScript::passed(SalvagePhase phase, SalvageStep step) {
    steps_.emplace_back(phase, step);
    if (phase == SalvagePhase::read_out_again) {
        ++read_out_again_steps_;
    }
    if (harm_first_copy_ && phase == SalvagePhase::read_out && step == SalvageStep::plan_written) {
        harm_first_copy_ = false;
        wipe_root_page(SalvageFiles(database_).copy(), "network_flow");
    }
    const bool here =
        steps_.size() == interruption_.at_step ||
        (phase == SalvagePhase::read_out_again && read_out_again_steps_ == interruption_.at_read_out_again);
    if (!here || stopped_.load()) {
        return;
    }
    if (interruption_.way == SalvageInterruption::Way::kill) {
        TerminateProcess(GetCurrentProcess(), 3);
    }
    stopped_.store(true);
}

std::string step_name(const ToldStep& step) {
    static const char* const phases[] = {"read out", "carry over", "read out again"};
    static const char* const steps[] = {"copy deleted",    "copy read out",   "plan written",      "record written",
                                        "renamed",         "history created", "indexes set aside", "report begun",
                                        "round committed", "index built",     "report ended",      "record deleted"};
    return std::string(phases[static_cast<int>(step.first)]) + ": " + steps[static_cast<int>(step.second)];
}

bool wipe_root_page(const std::filesystem::path& file, const std::string& table) {
    std::int64_t root = 0;
    std::int64_t page_size = 0;
    sqlite3* connection = nullptr;
    if (sqlite3_open_v2(sqlite_file_name(file).c_str(), &connection, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        sqlite3_stmt* statement = nullptr;
        const std::string sql =
            "SELECT rootpage,(SELECT page_size FROM pragma_page_size) FROM sqlite_schema WHERE name='" + table + "';";
        if (sqlite3_prepare_v2(connection, sql.c_str(), -1, &statement, nullptr) == SQLITE_OK &&
            sqlite3_step(statement) == SQLITE_ROW) {
            root = sqlite3_column_int64(statement, 0);
            page_size = sqlite3_column_int64(statement, 1);
        }
        sqlite3_finalize(statement);
    }
    sqlite3_close(connection);
    if (root <= 1) {
        return false;
    }
    std::fstream out(file, std::ios::in | std::ios::out | std::ios::binary);
    out.seekp((root - 1) * page_size);
    out << std::string(static_cast<std::size_t>(page_size), '\0');
    return static_cast<bool>(out);
}

}  // namespace vantrel::testing
