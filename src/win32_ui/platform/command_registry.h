// Commands by number: the functions that run them and tell whether they can run now, and the
// key combinations bound to them.
#pragma once

#include <cstdint>
#include <functional>
#include <unordered_map>
#include <vector>

#include "win32_ui/modern/view_events.h"

namespace win32_ui::modern {

enum class CommandResult : std::uint32_t {
    not_registered = 0,
    not_executable = 1,  // registered, but cannot run now
    executed = 2,
    failed = 3,  // the execute function threw
};

// Owned outside the surface, which holds a plain pointer to it. UI thread only; the functions
// may change the registry while they run.
class CommandRegistry {
public:
    // Replaces an earlier registration of the id. Without a can-execute function the command
    // can always run.
    void add(std::uint32_t id, std::function<void()> execute, std::function<bool()> can_execute = {});
    void remove(std::uint32_t id);

    // False for an unknown id, and when the can-execute function says no or throws.
    bool can_execute(std::uint32_t id) const;
    CommandResult execute(std::uint32_t id);

private:
    struct Entry {
        std::function<void()> execute;
        std::function<bool()> can_execute;
    };

    std::unordered_map<std::uint32_t, Entry> entries_;
};

// One key combination bound to a command; the modifier set must match exactly.
struct ShortcutEntry {
    Key key = Key::other;
    KeyModifiers modifiers = 0;
    std::uint32_t command_id = 0;
    bool repeat_allowed = false;  // an auto-repeated key-down fires it again
};

// Searched in order, first match only. Owned by the surface; UI thread only.
class ShortcutTable {
public:
    using Run = std::function<bool(std::uint32_t command_id)>;

    void add(const ShortcutEntry& entry) { entries_.push_back(entry); }
    bool empty() const noexcept { return entries_.empty(); }

    // For a key-down of a bound combination (and not a repeat it refuses): `run` with the
    // command, and when it answers true the event is marked handled and stopped (the target's
    // own key handling and the host's fallback keys are skipped) and the answer is true.
    bool handle(KeyEvent& event, const Run& run) const;

private:
    std::vector<ShortcutEntry> entries_;
};

}  // namespace win32_ui::modern
