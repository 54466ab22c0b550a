// Modal loop helpers.
#include "support/scaffold/modal_script.h"

#include <stdexcept>
#include <utility>

#include "win32_ui/platform/swallowed_exceptions.h"

namespace vantrel::testing {
namespace {

constexpr UINT run_step_message = WM_APP + 0x51;
constexpr const wchar_t* script_class = L"VantrelModalScript";

LPARAM key_lparam(UINT virtual_key, bool up) {
    const UINT scan = MapVirtualKeyW(virtual_key, MAPVK_VK_TO_VSC);
    LPARAM lparam = 1 | (static_cast<LPARAM>(scan) << 16);
    if (up) {
        lparam |= static_cast<LPARAM>(3) << 30;  // the key was down and is being released
    }
    return lparam;
}

}  // namespace

ModalScript::ModalScript() {
    const HINSTANCE instance = GetModuleHandleW(nullptr);
    WNDCLASSEXW window_class{};
    window_class.cbSize = sizeof(window_class);
    window_class.lpfnWndProc = &ModalScript::procedure;
    window_class.hInstance = instance;
    window_class.lpszClassName = script_class;
    if (RegisterClassExW(&window_class) == 0 && GetLastError() != ERROR_CLASS_ALREADY_EXISTS) {
        throw std::runtime_error("Cannot register the script window class");
    }
    window_.reset(CreateWindowExW(0, script_class, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, instance, nullptr));
    if (!window_) {
        throw std::runtime_error("Cannot create the script window");
    }
    SetWindowLongPtrW(window_.get(), GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
}

ModalScript::~ModalScript() {
    SetWindowLongPtrW(window_.get(), GWLP_USERDATA, 0);
}

void ModalScript::post(std::function<void()> step) {
    steps_.push_back(std::move(step));
    PostMessageW(window_.get(), run_step_message, 0, 0);
}

LRESULT CALLBACK ModalScript::procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) noexcept {
    auto* const script = reinterpret_cast<ModalScript*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    if (message != run_step_message || script == nullptr || script->steps_.empty()) {
        return DefWindowProcW(window, message, wparam, lparam);
    }
    try {
        const std::function<void()> step = std::move(script->steps_.front());
        script->steps_.pop_front();
        step();
    } catch (...) {
        win32_ui::platform::count_swallowed_exception();
    }
    return 0;
}

void post_key(HWND window, UINT virtual_key) {
    PostMessageW(window, WM_KEYDOWN, virtual_key, key_lparam(virtual_key, false));
    PostMessageW(window, WM_KEYUP, virtual_key, key_lparam(virtual_key, true));
}

void send_key(HWND window, UINT virtual_key) {
    SendMessageW(window, WM_KEYDOWN, virtual_key, key_lparam(virtual_key, false));
    SendMessageW(window, WM_KEYUP, virtual_key, key_lparam(virtual_key, true));
}

std::optional<UINT> virtual_key_named(std::wstring_view name) {
    const struct {
        std::wstring_view name;
        UINT key;
    } keys[] = {{L"tab", VK_TAB}, {L"enter", VK_RETURN}, {L"escape", VK_ESCAPE}, {L"space", VK_SPACE}};
    for (const auto& entry : keys) {
        if (entry.name == name) {
            return entry.key;
        }
    }
    return std::nullopt;
}

std::optional<std::vector<UINT>> virtual_keys_named(std::wstring_view names) {
    std::vector<UINT> keys;
    while (!names.empty()) {
        const std::size_t end = names.find(L' ');
        const std::wstring_view name = names.substr(0, end);
        names = end == std::wstring_view::npos ? std::wstring_view() : names.substr(end + 1);
        if (name.empty()) {
            continue;
        }
        const std::optional<UINT> key = virtual_key_named(name);
        if (!key) {
            return std::nullopt;
        }
        keys.push_back(*key);
    }
    return keys;
}

void post_keys(HWND window, const std::vector<UINT>& keys) {
    for (const UINT key : keys) {
        post_key(window, key);
    }
}

std::vector<win32_ui::modern::Button*> buttons_of(win32_ui::modern::View& root) {
    std::vector<win32_ui::modern::Button*> buttons;
    const std::function<void(win32_ui::modern::View&)> visit = [&](win32_ui::modern::View& view) {
        if (auto* const button = dynamic_cast<win32_ui::modern::Button*>(&view)) {
            buttons.push_back(button);
        }
        view.for_each_child(visit);
    };
    visit(root);
    return buttons;
}

}  // namespace vantrel::testing
