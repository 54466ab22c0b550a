// The provider state: readings for client threads, the element geometry in screen pixels,
// navigation, the refresh of the flat tree and the cross-thread action calls.
#include "win32_ui/platform/automation_provider_state.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "win32_ui/platform/semantics_snapshot.h"
#include "win32_ui/platform/view_root.h"

namespace win32_ui::platform::windows::accessibility {
namespace {

// Maps root DIPs of one reading to screen pixels.
struct ScreenMapping {
    POINT origin{};     // the client area's top-left corner
    double pixels = 1;  // per DIP
    double scroll = 0;  // DIPs

    UiaRect rect_of(const AutomationNode& node) const {
        if (node.native_window != nullptr && IsWindow(node.native_window)) {
            RECT window{};
            if (!GetWindowRect(node.native_window, &window)) {
                return {};
            }
            return {static_cast<double>(window.left), static_cast<double>(window.top),
                    static_cast<double>(window.right - window.left), static_cast<double>(window.bottom - window.top)};
        }
        return {node.bounds.x * pixels + origin.x, (node.bounds.y - scroll) * pixels + origin.y,
                std::max(node.bounds.width * pixels, 0.0), std::max(node.bounds.height * pixels, 0.0)};
    }
};

std::optional<ScreenMapping> screen_mapping(const ProviderReading& reading) {
    if (reading.window == nullptr || !IsWindow(reading.window)) {
        return std::nullopt;
    }
    ScreenMapping mapping;
    if (!ClientToScreen(reading.window, &mapping.origin)) {
        return std::nullopt;
    }
    mapping.pixels = reading.dpi / 96.0 * reading.scale;
    mapping.scroll = reading.scroll_offset;
    return mapping;
}

std::optional<UiaRect> client_on_screen(const ProviderReading& reading, const ScreenMapping& mapping) {
    RECT client{};
    if (!GetClientRect(reading.window, &client)) {
        return std::nullopt;
    }
    return UiaRect{static_cast<double>(mapping.origin.x), static_cast<double>(mapping.origin.y),
                   static_cast<double>(client.right - client.left), static_cast<double>(client.bottom - client.top)};
}

bool contains(const UiaRect& rect, double x, double y) {
    return rect.width > 0 && rect.height > 0 && rect.left <= x && x < rect.left + rect.width && rect.top <= y &&
           y < rect.top + rect.height;
}

std::uint64_t deepest_hit(const AutomationTree& tree, const AutomationNode& node, const ScreenMapping& mapping,
                          double x, double y) {
    for (auto child = node.child_ids.rbegin(); child != node.child_ids.rend(); ++child) {
        const AutomationNode* found = tree.find(*child);
        if (found != nullptr && contains(mapping.rect_of(*found), x, y)) {
            return deepest_hit(tree, *found, mapping, x, y);
        }
    }
    return node.id;
}

std::optional<std::uint64_t> neighbour(const std::vector<std::uint64_t>& ids, std::uint64_t id, bool next) {
    const auto own = std::find(ids.begin(), ids.end(), id);
    if (own == ids.end()) {
        return std::nullopt;
    }
    if (next) {
        return own + 1 != ids.end() ? std::optional(*(own + 1)) : std::nullopt;
    }
    return own != ids.begin() ? std::optional(*(own - 1)) : std::nullopt;
}

std::optional<std::uint64_t> first_or_last(const std::vector<std::uint64_t>& ids, bool first) {
    if (ids.empty()) {
        return std::nullopt;
    }
    return first ? ids.front() : ids.back();
}

float sane_scale(float scale) {
    return std::isfinite(scale) && scale > 0 ? scale : 1.0f;
}

}  // namespace

UINT action_message() {
    static const UINT message = RegisterWindowMessageW(L"win32_ui.SemanticsAutomationHost.Action.v1");
    return message;
}

bool ProviderReading::is_available(std::uint64_t element_id) const {
    return alive && (element_id == 0 || node(element_id) != nullptr);
}

const AutomationNode* ProviderReading::node(std::uint64_t element_id) const {
    return alive && element_id != 0 && tree != nullptr ? tree->find(element_id) : nullptr;
}

UiaRect screen_bounds(const ProviderReading& reading, std::uint64_t element_id) {
    const AutomationNode* node = reading.node(element_id);
    if (element_id != 0 && node == nullptr) {
        return {};
    }
    const std::optional<ScreenMapping> mapping = screen_mapping(reading);
    if (!mapping) {
        return {};
    }
    if (node != nullptr) {
        return mapping->rect_of(*node);
    }
    return client_on_screen(reading, *mapping).value_or(UiaRect{});
}

std::optional<std::uint64_t> element_at(const ProviderReading& reading, double x, double y) {
    const std::optional<ScreenMapping> mapping = screen_mapping(reading);
    if (!mapping || reading.tree == nullptr) {
        return std::nullopt;
    }
    const AutomationTree& tree = *reading.tree;
    for (auto id = tree.top_level_ids.rbegin(); id != tree.top_level_ids.rend(); ++id) {
        const AutomationNode* node = tree.find(*id);
        if (node != nullptr && contains(mapping->rect_of(*node), x, y)) {
            return deepest_hit(tree, *node, *mapping, x, y);
        }
    }
    const std::optional<UiaRect> client = client_on_screen(reading, *mapping);
    return client && contains(*client, x, y) ? std::optional<std::uint64_t>(0) : std::nullopt;
}

std::optional<std::uint64_t> navigate(const ProviderReading& reading, std::uint64_t element_id,
                                      NavigateDirection direction) {
    if (!reading.is_available(element_id)) {
        return std::nullopt;
    }
    const AutomationTree& tree = *reading.tree;
    if (element_id == 0) {
        switch (direction) {
        case NavigateDirection_FirstChild: return first_or_last(tree.top_level_ids, true);
        case NavigateDirection_LastChild: return first_or_last(tree.top_level_ids, false);
        default: return std::nullopt;
        }
    }
    const AutomationNode& node = *reading.node(element_id);
    const auto siblings = [&]() -> const std::vector<std::uint64_t>& {
        const AutomationNode* parent = node.parent_id != 0 ? tree.find(node.parent_id) : nullptr;
        return parent != nullptr ? parent->child_ids : tree.top_level_ids;
    };
    switch (direction) {
    case NavigateDirection_Parent: return node.parent_id;
    case NavigateDirection_NextSibling: return neighbour(siblings(), element_id, true);
    case NavigateDirection_PreviousSibling: return neighbour(siblings(), element_id, false);
    case NavigateDirection_FirstChild: return first_or_last(node.child_ids, true);
    case NavigateDirection_LastChild: return first_or_last(node.child_ids, false);
    }
    return std::nullopt;
}

ProviderState::ProviderState(AutomationRuntime& runtime, std::chrono::milliseconds action_timeout)
    : runtime_(runtime), action_timeout_(action_timeout), tree_(std::make_shared<const AutomationTree>()) {}

ProviderReading ProviderState::read() const {
    const std::lock_guard lock(mutex_);
    return {window_, ui_thread_, dpi_, scale_, scroll_offset_, window_ != nullptr && root_ != nullptr && has_root_,
            tree_};
}

void ProviderState::attach(HWND window, modern::ViewRoot& root) {
    const DWORD thread = GetWindowThreadProcessId(window, nullptr);
    const bool has_root = root.root() != nullptr;
    const std::lock_guard lock(mutex_);
    window_ = window;
    ui_thread_ = thread;
    root_ = &root;
    has_root_ = has_root;
}

HWND ProviderState::detach() {
    std::unordered_map<std::uint64_t, std::shared_ptr<ActionCall>> abandoned;
    auto empty = std::make_shared<const AutomationTree>();
    const std::lock_guard lock(mutex_);
    HWND window = std::exchange(window_, nullptr);
    ui_thread_ = 0;
    root_ = nullptr;
    has_root_ = tree_valid_ = metrics_set_ = false;
    tree_.swap(empty);
    pending_calls_.swap(abandoned);
    return window;
}

bool ProviderState::set_metrics(std::uint32_t dpi, float scale, float scroll_offset) {
    dpi = dpi != 0 ? dpi : 96;
    scale = sane_scale(scale);
    scroll_offset = std::isfinite(scroll_offset) ? scroll_offset : 0.0f;
    const std::lock_guard lock(mutex_);
    const bool moved = metrics_set_ && (dpi != dpi_ || scale != scale_ || scroll_offset != scroll_offset_);
    dpi_ = dpi;
    scale_ = scale;
    scroll_offset_ = scroll_offset;
    metrics_set_ = true;
    return moved;
}

AutomationChangeSet ProviderState::refresh() {
    modern::ViewRoot* root = nullptr;
    HWND window = nullptr;
    {
        const std::lock_guard lock(mutex_);
        root = root_;
        window = window_;
    }
    if (root == nullptr || window == nullptr) {
        return {};
    }
    auto fresh = std::make_shared<const AutomationTree>(flatten_semantics(root->semantics_snapshot()));
    const bool has_root = root->root() != nullptr;
    std::shared_ptr<const AutomationTree> replaced;  // freed after the lock
    const std::lock_guard lock(mutex_);
    if (root_ != root || window_ != window) {
        return {};  // detached or rebound meanwhile: the tree belongs to nobody
    }
    AutomationChangeSet changes = diff_automation_trees(*tree_, *fresh, tree_valid_);
    replaced = std::exchange(tree_, std::move(fresh));
    has_root_ = has_root;
    tree_valid_ = true;
    return changes;
}

bool ProviderState::run_action(ActionCall& call) {
    modern::ViewRoot* root = nullptr;
    HWND window = nullptr;
    {
        const std::lock_guard lock(mutex_);
        root = root_;
        window = window_;
    }
    if (root == nullptr) {
        return false;
    }
    if (call.element_id == 0 && call.request.action == modern::semantics_action::focus) {
        SetFocus(window);
        return GetFocus() == window;
    }
    bool result = false;
    if (const modern::SemanticsNode* node = root->semantics_snapshot().find(call.element_id);
        node != nullptr && node->view != nullptr) {
        result = node->view->invoke_semantics_action(call.request);
    }
    call.changes = refresh();
    return result;
}

std::shared_ptr<ActionCall> ProviderState::run_pending_call(std::uint64_t key) {
    std::shared_ptr<ActionCall> call;
    {
        const std::lock_guard lock(mutex_);
        const auto found = pending_calls_.find(key);
        if (found == pending_calls_.end()) {
            return nullptr;
        }
        call = found->second;
        if (call->posted) {
            pending_calls_.erase(found);  // nobody else removes it
        }
    }
    call->result = run_action(*call);
    return call;
}

std::uint64_t ProviderState::register_call_locked(std::shared_ptr<ActionCall> call) {
    const std::uint64_t base = reinterpret_cast<std::uintptr_t>(this) >> 4;
    std::uint64_t key = 0;
    do {
        key = base ^ ++call_counter_;
    } while (key == 0 || pending_calls_.contains(key));
    pending_calls_.emplace(key, std::move(call));
    return key;
}

bool ProviderState::invoke_on_ui_thread(ActionCall& call) {
    HWND window = nullptr;
    std::uint32_t ui_thread = 0;
    {
        const std::lock_guard lock(mutex_);
        window = window_;
        ui_thread = ui_thread_;
    }
    if (window == nullptr || ui_thread == 0) {
        return false;
    }
    if (GetCurrentThreadId() == ui_thread) {
        return run_action(call);
    }
    auto shared = std::make_shared<ActionCall>(call);
    std::uint64_t key = 0;
    {
        const std::lock_guard lock(mutex_);
        key = register_call_locked(shared);
    }
    bool delivered = false;
    if (const UINT message = action_message(); message != 0) {
        DWORD_PTR ignored = 0;
        delivered = SendMessageTimeoutW(window, message, static_cast<WPARAM>(key), 0, SMTO_BLOCK | SMTO_ABORTIFHUNG,
                                        static_cast<UINT>(action_timeout_.count()), &ignored) != 0;
    }
    {
        const std::lock_guard lock(mutex_);
        pending_calls_.erase(key);
    }
    // Only a delivered send guarantees the UI thread is done with the shared call; after a
    // timeout it may still be running it.
    call.result = delivered && shared->result;
    if (delivered) {
        call.changes = std::move(shared->changes);
    }
    return call.result;
}

bool ProviderState::post_to_ui_thread(ActionCall call) {
    const UINT message = action_message();
    if (message == 0) {
        return false;
    }
    call.posted = true;
    auto shared = std::make_shared<ActionCall>(std::move(call));
    HWND window = nullptr;
    std::uint64_t key = 0;
    {
        const std::lock_guard lock(mutex_);
        if (window_ == nullptr) {
            return false;
        }
        window = window_;
        key = register_call_locked(std::move(shared));
    }
    if (PostMessageW(window, message, static_cast<WPARAM>(key), 0)) {
        return true;
    }
    const std::lock_guard lock(mutex_);
    pending_calls_.erase(key);
    return false;
}

}  // namespace win32_ui::platform::windows::accessibility
