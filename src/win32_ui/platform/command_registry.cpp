// The command registry and the shortcut table.
#include "win32_ui/platform/command_registry.h"

#include <algorithm>
#include <utility>

namespace win32_ui::modern {

void CommandRegistry::add(std::uint32_t id, std::function<void()> execute, std::function<bool()> can_execute) {
    entries_[id] = {std::move(execute), std::move(can_execute)};
}

void CommandRegistry::remove(std::uint32_t id) {
    entries_.erase(id);
}

bool CommandRegistry::can_execute(std::uint32_t id) const {
    const auto found = entries_.find(id);
    if (found == entries_.end()) {
        return false;
    }
    if (!found->second.can_execute) {
        return true;
    }
    // A copy: the function may change the registry.
    const std::function<bool()> ask = found->second.can_execute;
    try {
        return ask();
    } catch (...) {
        return false;  // a command whose state cannot be read is not offered
    }
}

CommandResult CommandRegistry::execute(std::uint32_t id) {
    if (!entries_.contains(id)) {
        return CommandResult::not_registered;
    }
    if (!can_execute(id)) {
        return CommandResult::not_executable;
    }
    const auto found = entries_.find(id);
    if (found == entries_.end()) {
        return CommandResult::not_registered;  // its can-execute function removed it
    }
    const std::function<void()> run = found->second.execute;  // a copy: it may change the registry
    try {
        run();  // an empty function throws too
    } catch (...) {
        return CommandResult::failed;
    }
    return CommandResult::executed;
}

bool ShortcutTable::handle(KeyEvent& event, const Run& run) const {
    if (event.kind != KeyEventKind::key_down || !run) {
        return false;
    }
    const auto found = std::find_if(entries_.begin(), entries_.end(), [&event](const ShortcutEntry& entry) {
        return entry.key == event.key && entry.modifiers == event.modifiers;
    });
    if (found == entries_.end() || (event.was_down && !found->repeat_allowed)) {
        return false;
    }
    if (!run(found->command_id)) {
        return false;
    }
    event.handled = true;
    event.stop = true;
    return true;
}

}  // namespace win32_ui::modern
