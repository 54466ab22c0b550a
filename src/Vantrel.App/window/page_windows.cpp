// The page windows of the desktop program and how they reach each other.
#include "Vantrel.App/window/page_windows.h"

#include <algorithm>
#include <iterator>
#include <utility>

namespace vantrel::ui {
namespace {

constexpr LONG cascade_step = 32;  // pixels
constexpr std::size_t cascade_length = 5;

bool is_open(const std::unique_ptr<VantrelApp>& window) {
    return window->window().is_open();
}

// The start of a window of `length` pixels moved into [low, high) as far as it fits; a window
// longer than the range starts at its low end.
LONG fit_into(LONG start, LONG length, LONG low, LONG high) noexcept {
    return std::max(low, std::min(start, high - length));
}

void place_in_cascade(HWND window, std::size_t index) {
    RECT placed{};
    MONITORINFO monitor{};
    monitor.cbSize = sizeof(monitor);
    if (!GetWindowRect(window, &placed) ||
        !GetMonitorInfoW(MonitorFromWindow(window, MONITOR_DEFAULTTONEAREST), &monitor)) {
        return;
    }
    const POINT corner = cascade_position(placed, monitor.rcWork, index);
    SetWindowPos(window, nullptr, corner.x, corner.y, 0, 0, SWP_NOZORDER | SWP_NOSIZE);
}

}  // namespace

POINT cascade_position(const RECT& placed, const RECT& work_area, std::size_t index) noexcept {
    const LONG width = placed.right - placed.left;
    const LONG height = placed.bottom - placed.top;
    const POINT first{fit_into(placed.left, width, work_area.left, work_area.right),
                      fit_into(placed.top, height, work_area.top, work_area.bottom)};
    const LONG offset = static_cast<LONG>(index % cascade_length) * cascade_step;
    const POINT stepped{first.x + offset, first.y + offset};
    if (stepped.x + width > work_area.right || stepped.y + height > work_area.bottom) {
        return first;
    }
    return stepped;
}

PageWindows::PageWindows(AppServices services) : services_(std::move(services)) {}

PageWindows::~PageWindows() {
    // Element 0 first, as the windows were made; each stops what it runs.
    for (std::unique_ptr<VantrelApp>& window : windows_) {
        window.reset();
    }
}

std::unique_ptr<VantrelApp> PageWindows::create_page_window(PageRequest request, bool is_main) {
    PageCallbacks callbacks;
    callbacks.open_page = [this](PageRequest next) { open_page_window(std::move(next)); };
    callbacks.broadcast_snapshot = [this](const runtime::MonitorSnapshot& snapshot) {
        // By index: applying a snapshot never opens or closes a window, but stay safe if it did.
        for (std::size_t i = 1; i < windows_.size(); ++i) {
            if (is_open(windows_[i])) {
                windows_[i]->apply_snapshot(snapshot);
            }
        }
    };
    callbacks.broadcast_policies = [this](const std::vector<client::NetworkPolicyRecord>& list,
                                          const VantrelApp* sender) {
        for (std::size_t i = 0; i < windows_.size(); ++i) {
            if (windows_[i].get() != sender && is_open(windows_[i])) {
                windows_[i]->set_policies(list);
            }
        }
    };
    callbacks.broadcast_storage = [this](const StorageNotice& notice) {
        for (std::size_t i = 1; i < windows_.size(); ++i) {
            if (is_open(windows_[i])) {
                windows_[i]->set_storage_notice(notice);
            }
        }
    };
    callbacks.rebuild_all = [this] {
        for (const std::unique_ptr<VantrelApp>& window : windows_) {
            if (is_open(window)) {
                PostMessageW(window->window().hwnd(), wm_app_rebuild, 0, 0);
            }
        }
    };
    return std::make_unique<VantrelApp>(services_, std::move(request), is_main, std::move(callbacks));
}

bool PageWindows::open_main(int show_command) {
    windows_.push_back(create_page_window(PageRequest{}, true));
    return windows_.front()->initialize(show_command);
}

void PageWindows::open_page_window(PageRequest request) {
    const std::string key = page_key(request);
    for (const std::unique_ptr<VantrelApp>& window : windows_) {
        if (is_open(window) && page_key(window->request()) == key) {
            window->window().show(SW_RESTORE);
            window->window().activate();
            return;
        }
    }
    windows_.push_back(create_page_window(std::move(request), false));
    VantrelApp& opened = *windows_.back();
    if (!opened.initialize(SW_SHOWNORMAL)) {
        windows_.pop_back();
        return;
    }
    if (!windows_.empty() && windows_.front().get() != &opened) {
        opened.set_storage_notice(windows_.front()->storage_notice());
        opened.apply_snapshot(windows_.front()->snapshot());
        opened.set_policies(windows_.front()->policies());
    }
    place_in_cascade(opened.window().hwnd(), windows_.size() - 1);
    opened.window().show(SW_RESTORE);
    opened.window().activate();
}

std::size_t PageWindows::prune_closed_windows() {
    if (windows_.size() < 2) {
        return 0;
    }
    const auto first_closed = std::stable_partition(windows_.begin() + 1, windows_.end(), is_open);
    // Taken out of the list before they are destroyed, in case a destructor looks at it.
    std::vector<std::unique_ptr<VantrelApp>> closed(std::make_move_iterator(first_closed),
                                                    std::make_move_iterator(windows_.end()));
    windows_.erase(first_closed, windows_.end());
    return closed.size();
}

}  // namespace vantrel::ui
