// The COM providers a surface hands to UI Automation clients, one short-lived object per
// element handed out, and the raising of the events a change set or an action calls for.
#pragma once

#include "compat/win32_compat.h"

#include <cstdint>
#include <memory>

#include "win32_ui/platform/automation_provider_state.h"

namespace win32_ui::platform::windows::accessibility {

// A new provider of the element (0: the window) with one reference for the caller; null when
// it cannot be allocated. It answers for its element as long as the state keeps it.
IRawElementProviderSimple* make_element_provider(std::shared_ptr<ProviderState> state,
                                                 std::uint64_t element_id) noexcept;

// Both raise on the calling thread, and nothing unless a client listens.
void raise_automation_changes(const std::shared_ptr<ProviderState>& state, const AutomationChangeSet& changes);
void raise_automation_event(const std::shared_ptr<ProviderState>& state, std::uint64_t element_id, EVENTID event);
// What an action that ran changed, then Invoked on its element when it was an accepted invoke.
void raise_action_outcome(const std::shared_ptr<ProviderState>& state, const ActionCall& call);

}  // namespace win32_ui::platform::windows::accessibility
