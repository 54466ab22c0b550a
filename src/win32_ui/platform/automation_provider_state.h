// What a surface's UI Automation host shares with the providers it hands to clients: the
// window, the view root, the metrics and a flat copy of the semantics tree, read on any
// thread; and the calls that carry a client's action to the UI thread and back.
#pragma once

#include "compat/win32_compat.h"

#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <unordered_map>

#include "win32_ui/modern/semantics.h"
#include "win32_ui/platform/automation_runtime.h"
#include "win32_ui/platform/automation_tree.h"

namespace win32_ui::modern {
class ViewRoot;
}

namespace win32_ui::platform::windows::accessibility {

// One action of a client on an element (0: the window), with what the UI thread reports.
struct ActionCall {
    std::uint64_t element_id = 0;
    modern::SemanticsActionRequest request;
    bool result = false;
    AutomationChangeSet changes;
    bool posted = false;  // no client waits: the UI thread reports the outcome itself
};

// How long a client's thread waits for the UI thread to run its action.
inline constexpr std::chrono::milliseconds default_action_timeout{5000};

// The registered message "win32_ui.SemanticsAutomationHost.Action.v1" (wParam: the key of a
// pending call); registered once per process. 0 when registration failed.
UINT action_message();

// A consistent copy of the state's fields, taken under its mutex and read without it.
struct ProviderReading {
    HWND window = nullptr;
    std::uint32_t ui_thread = 0;
    std::uint32_t dpi = 96;
    float scale = 1;
    float scroll_offset = 0;  // DIPs
    bool alive = false;       // a window, a view root and a root view
    std::shared_ptr<const AutomationTree> tree;

    // The root (0) while alive, a node while it is in the tree.
    bool is_available(std::uint64_t element_id) const;
    const AutomationNode* node(std::uint64_t element_id) const;  // null for the root and gone nodes
};

// Screen pixels; all zeros when the window or a system call fails.
UiaRect screen_bounds(const ProviderReading& reading, std::uint64_t element_id);
// The deepest element whose rectangle holds the screen point, the later sibling first; the root
// (0) inside the client area but outside every node; nothing outside.
std::optional<std::uint64_t> element_at(const ProviderReading& reading, double x, double y);
// Nothing where there is no element in that direction.
std::optional<std::uint64_t> navigate(const ProviderReading& reading, std::uint64_t element_id,
                                      NavigateDirection direction);

// Held by shared ownership by the host and every provider, so that a provider a client keeps
// outlives the window and only reports its element unavailable. Every field is guarded by the
// mutex, which is never held across a window function, a view call or a UI Automation call.
class ProviderState {
public:
    ProviderState(AutomationRuntime& runtime, std::chrono::milliseconds action_timeout);
    ProviderState(const ProviderState&) = delete;
    ProviderState& operator=(const ProviderState&) = delete;

    AutomationRuntime& runtime() const noexcept { return runtime_; }
    ProviderReading read() const;

    // UI thread. Attaching forgets the tree: the next refresh compares nothing.
    void attach(HWND window, modern::ViewRoot& root);
    // Empties everything, the pending calls included; answers the window that was attached.
    HWND detach();
    // A dpi of 0 counts as 96, a scale that is not finite or not above 0 as 1, an offset that
    // is not finite as 0. True when earlier metrics differ (the layout is then invalid).
    bool set_metrics(std::uint32_t dpi, float scale, float scroll_offset);
    // Rebuilds the copy from the view root's snapshot and compares it with the last one.
    AutomationChangeSet refresh();
    // Runs the call on the views, then refreshes (whether or not the view acted).
    bool run_action(ActionCall& call);
    // The handler of the action message: runs the call of the key and hands it back with its
    // result and changes; a posted call stops being pending as it starts. Null for a key that
    // is not pending (a call whose client gave up, or one posted before a detach).
    std::shared_ptr<ActionCall> run_pending_call(std::uint64_t key);

    // Any thread: directly on the UI thread, else through the action message, waiting at most
    // the action timeout. False without a window, on a timeout or a hung UI thread, or when the
    // view refused the action; the call then carries no changes.
    bool invoke_on_ui_thread(ActionCall& call);
    // Any thread, the UI thread included: queues the call behind the window's messages and
    // returns at once. False when there is no window to run it or the queue refused it.
    bool post_to_ui_thread(ActionCall call);

private:
    // Under the mutex.
    std::uint64_t register_call_locked(std::shared_ptr<ActionCall> call);

    AutomationRuntime& runtime_;
    const std::chrono::milliseconds action_timeout_;
    mutable std::mutex mutex_;
    HWND window_ = nullptr;
    std::uint32_t ui_thread_ = 0;
    modern::ViewRoot* root_ = nullptr;  // not owned
    bool has_root_ = false;             // at the last attach or refresh
    bool tree_valid_ = false;           // a tree was built since the last attach
    bool metrics_set_ = false;
    std::uint32_t dpi_ = 96;
    float scale_ = 1;
    float scroll_offset_ = 0;  // DIPs
    std::shared_ptr<const AutomationTree> tree_;
    std::uint64_t call_counter_ = 0;
    std::unordered_map<std::uint64_t, std::shared_ptr<ActionCall>> pending_calls_;
};

}  // namespace win32_ui::platform::windows::accessibility
