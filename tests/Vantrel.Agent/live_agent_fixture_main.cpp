// The live agent as "--serve-live-once" runs it, with a filtering engine that records instead of
// filtering (Wine has none), for the tests that end an agent on the spot and start it again.
// Given a line and an event's name, its storage thread stops at that line of its log until the
// test sets the event, as a long stage of its work on the history would hold it.
#include <chrono>
#include <cstdio>
#include <exception>
#include <iostream>
#include <string>
#include <thread>

#include <windows.h>

#include "agent/host/live_agent.h"
#include "agent/identity/agent_log.h"
#include "agent/identity/system_time.h"
#include "base/unique_handle.h"
#include "base/utf.h"
#include "support/agent/recording_wfp_api.h"

namespace {

// Only a safety net for a test that never sets the event.
constexpr DWORD hold_limit_ms = 120000;

}  // namespace

int wmain(int argc, wchar_t** argv) {
    try {
        std::string held_line;
        vantrel::UniqueHandle release;
        if (argc == 3) {
            held_line = vantrel::utf16_to_utf8(argv[1]);
            release.reset(OpenEventW(SYNCHRONIZE, FALSE, argv[2]));
            if (!release) {
                std::fprintf(stderr, "OpenEventW failed\n");
                return 1;
            }
        }
        const vantrel::BackgroundLoopContext context{
            [](std::chrono::milliseconds duration) { std::this_thread::sleep_for(duration); },
            vantrel::precise_system_time_utc_100ns,
            std::cerr,
            [&](std::string_view line) {
                if (release && line == held_line) {
                    WaitForSingleObject(release.get(), hold_limit_ms);
                }
                vantrel::log_agent_event(line);
            },
        };
        vantrel::testing::RecordingWfpApi engine;
        vantrel::LiveAgentPlaces places;
        places.storage_context = &context;
        places.policy_engine = &engine;
        return vantrel::run_live_agent(true, {}, places);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "Agent failed: %s\n", error.what());
        return 1;
    }
}
