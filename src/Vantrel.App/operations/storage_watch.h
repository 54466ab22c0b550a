// What the desktop knows of the agent's history database, and when it asks: the status bar's
// word on a history that is being prepared or fails, and on a damaged one the agent salvaged.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include "Vantrel.App/string_table.h"
#include "client/agent_messages.h"
#include "client/monitor_session.h"

namespace vantrel::ui {

// What the status bar says of the history beside the link's state.
struct StorageNotice {
    enum class Kind : std::uint8_t {
        none,         // the history works, or nothing is known while no data flows
        unavailable,  // the agent says the history does not work; its status is not known yet
        preparing,    // the agent checks, salvages or rebuilds it
        failing,      // it fails: `failure` says why, in the agent's words
        salvaged,     // the agent set a damaged file aside and carried its rows over, or could read
                      // none of them: `salvage`
    };
    Kind kind = Kind::none;
    std::string failure = {};  // UTF-8
    client::StorageSalvageRecord salvage = {};

    friend bool operator==(const StorageNotice&, const StorageNotice&) = default;
};

// The notice in the window's language: a localised prefix before the agent's own failure
// text; the salvage's counts (grouped by thousands) and the kept file's path, or that its rows
// could not be read. Empty for `none`.
std::wstring storage_notice_text(const StorageNotice& notice, const TextProvider& text);

// Follows the main window's snapshots and decides when to ask the agent for its storage
// status: once after each new connection (to learn of a salvage at its start), when the
// history stops or starts working (how its preparation ended), once a salvage has come into
// view (to tell the agent so), and every `poll_interval` while it does not work or the
// agent's last answer said it is being prepared, but never while a request is on its way. A
// salvage is shown for `salvage_shown_for` once the history works, and never again in this
// run of the desktop; every request names it (`salvage_shown`), so that the agent stops
// reporting it to this or any later desktop.
// UI thread only; no time of its own (`now` is the steady clock's, in nanoseconds).
class StorageWatch {
public:
    static constexpr std::chrono::seconds poll_interval{5};
    static constexpr std::chrono::seconds salvage_shown_for{60};

    // The newest snapshot applied at `now`, of the session's handshake `connection`: the serial
    // of a request to send now, or none.
    std::optional<std::uint64_t> follow(runtime::MonitorState state, bool storage_available, std::uint64_t connection,
                                        std::chrono::nanoseconds now);
    // The answer, at `now`, of the request with that serial: none when it failed. An answer
    // asked of an earlier connection is dropped.
    void answered(std::uint64_t serial, std::optional<client::StorageStatus> status, std::chrono::nanoseconds now);
    StorageNotice notice(std::chrono::nanoseconds now) const;
    // The "completedUtc100ns" of the last salvage shown; 0 before any.
    std::uint64_t salvage_shown() const noexcept { return salvage_seen_; }

private:
    void reveal_salvage(std::chrono::nanoseconds now);

    std::uint64_t connection_ = 0;           // the handshake the last snapshot came from
    std::uint64_t serial_ = 1;               // of the current connection's requests
    bool data_flows_ = false;                // the last snapshot carried data (and so the history's health)
    std::optional<bool> storage_available_;  // as the last snapshot with data said
    bool ask_ = false;                       // something changed since the last request
    bool in_flight_ = false;
    std::optional<std::chrono::nanoseconds> last_asked_;
    std::optional<client::StorageStatus> status_;  // the current connection's last answer
    std::uint64_t salvage_seen_ = 0;               // completedUtc100ns of the last salvage shown
    std::optional<std::chrono::nanoseconds> salvage_until_;
    client::StorageSalvageRecord salvage_;
};

}  // namespace vantrel::ui
