// Creating the tooltip control and sending it the tool changes.
#include "win32_ui/platform/tooltip_control.h"

#include <commctrl.h>

#include <cstddef>

namespace win32_ui::platform {

namespace {

// The TOOLINFOW of version 2 (through lParam). The full structure is 72 bytes on x64; Wine's
// control refuses that size and takes this one, as Windows does.
constexpr UINT tool_info_size = offsetof(TOOLINFOW, lParam) + sizeof(LPARAM);
static_assert(sizeof(void*) != 8 || tool_info_size == 64);

// A rectangle tool is known by its view's address, a window tool by the window.
TOOLINFOW tool_info(HWND owner, const modern::View* view, const TooltipEntry& entry) {
    TOOLINFOW info{};
    info.cbSize = tool_info_size;
    info.hwnd = owner;
    info.uId = entry.window != 0 ? static_cast<UINT_PTR>(entry.window) : reinterpret_cast<UINT_PTR>(view);
    return info;
}

RECT to_rect(const ui::graphics::PixelRect& rect) {
    return {rect.left, rect.top, rect.right, rect.bottom};
}

}  // namespace

void TooltipControl::update(HWND owner, const std::vector<WantedTool>& wanted, int max_tip_width) {
    if (owner == nullptr) {
        return;
    }
    if (window_ && !IsWindow(window_.get())) {
        window_.release();  // destroyed with its owner or from outside
        table_.clear();
    }
    if (wanted.empty()) {
        destroy();
        return;
    }
    if (!window_ && !create(owner, max_tip_width)) {
        return;
    }
    for (const ToolChange& change : table_.update(wanted)) {
        send(owner, change);
    }
}

bool TooltipControl::create(HWND owner, int max_tip_width) {
    const INITCOMMONCONTROLSEX classes{sizeof(INITCOMMONCONTROLSEX), ICC_WIN95_CLASSES};
    InitCommonControlsEx(&classes);
    const auto instance = reinterpret_cast<HINSTANCE>(GetWindowLongPtrW(owner, GWLP_HINSTANCE));
    window_.reset(CreateWindowExW(WS_EX_TOPMOST, TOOLTIPS_CLASSW, nullptr, WS_POPUP | TTS_NOPREFIX | TTS_ALWAYSTIP,
                                  CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, owner, nullptr, instance,
                                  nullptr));
    table_.clear();
    if (!window_) {
        return false;
    }
    SendMessageW(window_.get(), TTM_SETMAXTIPWIDTH, 0, max_tip_width);
    return true;
}

void TooltipControl::send(HWND owner, const ToolChange& change) const {
    TOOLINFOW info = tool_info(owner, change.view, change.entry);
    const bool window_tool = change.entry.window != 0;
    switch (change.kind) {
    case ToolChangeKind::add:
        info.uFlags = TTF_SUBCLASS | (window_tool ? TTF_IDISHWND : 0);
        info.rect = to_rect(change.entry.rect);
        info.lpszText = const_cast<wchar_t*>(change.entry.text.c_str());  // the control copies it
        SendMessageW(window_.get(), TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&info));
        break;
    case ToolChangeKind::remove: SendMessageW(window_.get(), TTM_DELTOOLW, 0, reinterpret_cast<LPARAM>(&info)); break;
    case ToolChangeKind::move:
        if (window_tool) {
            break;  // the window is the tool wherever it goes
        }
        info.rect = to_rect(change.entry.rect);
        SendMessageW(window_.get(), TTM_NEWTOOLRECTW, 0, reinterpret_cast<LPARAM>(&info));
        break;
    case ToolChangeKind::retext:
        info.lpszText = const_cast<wchar_t*>(change.entry.text.c_str());
        SendMessageW(window_.get(), TTM_UPDATETIPTEXTW, 0, reinterpret_cast<LPARAM>(&info));
        break;
    }
}

void TooltipControl::forget(HWND owner, const modern::View* view) {
    const std::optional<TooltipEntry> forgotten = table_.forget(view);
    if (!forgotten || !window_ || !IsWindow(window_.get())) {
        return;
    }
    TOOLINFOW info = tool_info(owner, view, *forgotten);
    SendMessageW(window_.get(), TTM_DELTOOLW, 0, reinterpret_cast<LPARAM>(&info));
}

void TooltipControl::destroy() noexcept {
    if (window_ && !IsWindow(window_.get())) {
        window_.release();
    }
    window_.reset();
    table_.clear();
}

}  // namespace win32_ui::platform
