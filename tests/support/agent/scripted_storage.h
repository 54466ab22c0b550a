// How the scripted agent's history database fares over its run, and the query replies that
// say so: an agent that prepares its history, one that cannot write it, and one that salvaged
// a damaged file at its start, for trying and testing the desktop against each.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vantrel::testing {

// Shared by the scripted agent's monitor and query threads; any thread.
class ScriptedStorage {
public:
    enum class Script : std::uint8_t {
        working,    // the agent's own replies stand
        preparing,  // the whole run: "historyPreparing" for history, recent activity and the status
        failing,    // the whole run: the disk is full
        salvaged,   // prepares until `salvage_preparation` after the first monitor client, then
                    // works and reports its salvage
    };
    static constexpr std::chrono::seconds salvage_preparation{8};
    static constexpr char failure_text[] = "Cannot write the history database: database or disk is full";
    static constexpr char backup_path[] = "C:\\Users\\user\\AppData\\Local\\Vantrel\\Data\\vantrel.db.corrupt-1";
    static constexpr std::uint64_t rows_carried = 60077;
    static constexpr std::uint64_t rows_left_out = 214;

    // "preparing", "storage-full" and "salvaged"; none for any other name.
    static std::optional<Script> named(std::string_view name);

    explicit ScriptedStorage(Script script) : script_(script) {}

    // A monitor client is served: the preparation's time runs from the first.
    void begin();

    // Whether the history works now, as the live stream's health says.
    bool available() const;

    // The agent's answer to the query `request` (the frame after the hello) in place of its
    // own, or none where its own stands.
    std::optional<std::string> reply(std::string_view request) const;

private:
    bool preparing() const;

    const Script script_;
    std::atomic<std::int64_t> begun_{0};  // steady clock, nanoseconds; 0 before the first client
};

}  // namespace vantrel::testing
