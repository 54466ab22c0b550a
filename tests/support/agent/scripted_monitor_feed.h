// A live monitor feed that invents a machine's activity instead of collecting it, so that the
// desktop program can be run and measured against a known amount of data.
#pragma once

#include <windows.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "agent/host/monitor_stream.h"
#include "agent/identity/application_descriptor.h"
#include "support/agent/scripted_storage.h"

namespace vantrel::testing {

// What a scripted machine holds.
struct FeedScenario {
    std::size_t applications = 0;
    std::size_t flows = 0;
    bool icons = false;     // an icon file per application in the agent's icon folder
    bool hang = false;      // the handshake, then nothing at all
    bool history = false;   // past activity in the agent's database, for the history queries
    bool tab_name = false;  // the first application's version resource names it "Tab<TAB>App"

    // "busy", "history", "large", "empty", "hang" or "tab-name"; none for any other name.
    static std::optional<FeedScenario> named(std::string_view name);
};

// The applications' flows, with byte counts that grow every second at rates that change
// from one second to the next. Used by the monitor thread only; `stop_event` (not owned)
// ends every pause at once.
class ScriptedMonitorFeed final : public LiveMonitorFeed {
public:
    // Writes the icon files into `icon_folder` when the scenario asks for them. The health
    // says the history works when `storage` (not owned) does; the first snapshot begins it.
    ScriptedMonitorFeed(const FeedScenario& scenario, HANDLE stop_event, const std::filesystem::path& icon_folder,
                        ScriptedStorage& storage);

    void snapshot(CollectorSnapshot& into) override;
    std::vector<ApplicationDescriptor> describe(const CollectorSnapshot& compacted) override;
    void pause(std::chrono::milliseconds duration) override;
    void report(std::string_view message) override;

    const std::vector<ApplicationDescriptor>& applications() const noexcept { return descriptors_; }

    // The past the history queries answer from: per application six activity sessions over
    // the last hours (the newest still running) and, besides its live flows, four flows that
    // ended; the first application has 240 more ended flows, so that its history comes in
    // more than one page, as the 300 sessions do.
    CollectorSnapshot recorded_history() const;

private:
    void advance_one_second();

    FeedScenario scenario_;
    HANDLE stop_event_;         // not owned
    ScriptedStorage& storage_;  // not owned
    std::vector<ApplicationDescriptor> descriptors_;
    CollectorSnapshot state_;
    std::vector<std::size_t> aggregate_owner_;  // the application of each aggregate, by index
    std::uint64_t tick_ = 0;                    // seconds since the feed began
};

// Draws a small round icon in a colour picked by `index` and writes it as a PNG file.
// Needs COM on the calling thread.
void write_application_icon(const std::filesystem::path& file, std::size_t index);

}  // namespace vantrel::testing
