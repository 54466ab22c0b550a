// The scaffold window, its native window record, class and procedure.
#include "win32_ui/scaffold/window.h"

#include <utility>

#include "win32_ui/platform/swallowed_exceptions.h"
#include "win32_ui/scaffold/application.h"

namespace win32_ui::scaffold {
namespace {

constexpr int initial_width = 640;  // pixels, until the window is fitted to its monitor
constexpr int initial_height = 480;

LRESULT CALLBACK native_window_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) noexcept;

bool register_window_class(HINSTANCE instance) {
    WNDCLASSEXW existing{};
    existing.cbSize = sizeof(existing);
    if (GetClassInfoExW(instance, scaffold_window_class, &existing)) {
        return true;
    }
    WNDCLASSEXW window_class{};
    window_class.cbSize = sizeof(window_class);
    window_class.style = CS_HREDRAW | CS_VREDRAW;
    window_class.lpfnWndProc = &native_window_proc;
    window_class.hInstance = instance;
    window_class.hIcon = LoadIconW(nullptr, IDI_APPLICATION);
    window_class.hIconSm = LoadIconW(nullptr, IDI_APPLICATION);
    window_class.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    window_class.lpszClassName = scaffold_window_class;
    return RegisterClassExW(&window_class) != 0 || GetLastError() == ERROR_CLASS_ALREADY_EXISTS;
}

// The window is done with its record: it forgets it, and the record forgets the window and
// its handler.
void release_record(HWND window, NativeWindow& record) noexcept {
    try {
        SetWindowLongPtrW(window, GWLP_USERDATA, 0);
        record.hwnd = nullptr;
        NativeWindow::Handler released = std::move(record.handler);
        record.handler = nullptr;
    } catch (...) {
        platform::count_swallowed_exception();
    }
}

LRESULT CALLBACK native_window_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) noexcept {
    NativeWindow* record = nullptr;
    if (message == WM_NCCREATE) {
        record = static_cast<NativeWindow*>(reinterpret_cast<const CREATESTRUCTW*>(lparam)->lpCreateParams);
        if (record == nullptr) {
            return DefWindowProcW(window, message, wparam, lparam);
        }
        record->hwnd = window;
        SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(record));
    } else {
        record = reinterpret_cast<NativeWindow*>(GetWindowLongPtrW(window, GWLP_USERDATA));
        if (record == nullptr) {
            return DefWindowProcW(window, message, wparam, lparam);
        }
    }
    LRESULT result = 0;
    try {
        std::optional<LRESULT> answered;
        if (record->handler) {
            answered = record->handler(message, wparam, lparam);
        }
        result = answered ? *answered : DefWindowProcW(window, message, wparam, lparam);
    } catch (...) {
        // The system cannot take an exception: the message gets the default handling instead.
        platform::count_swallowed_exception();
        result = DefWindowProcW(window, message, wparam, lparam);
    }
    if (message == WM_NCDESTROY) {
        release_record(window, *record);
    }
    return result;
}

}  // namespace

NativeWindow::~NativeWindow() {
    destroy();
}

void NativeWindow::destroy() {
    if (is_open()) {
        DestroyWindow(hwnd);
    }
}

void NativeWindow::hide() {
    if (is_open()) {
        ShowWindow(hwnd, SW_HIDE);
    }
}

void NativeWindow::show(int show_command) {
    if (is_open()) {
        ShowWindow(hwnd, show_command);
        UpdateWindow(hwnd);
    }
}

bool NativeWindow::is_open() const {
    return hwnd != nullptr && IsWindow(hwnd);
}

bool create_native_window(NativeWindow& window, const NativeWindowParams& params, NativeWindow::Handler handler) {
    if (window.is_open() || !handler) {
        return false;
    }
    const HINSTANCE instance = params.instance != nullptr ? params.instance : GetModuleHandleW(nullptr);
    if (!register_window_class(instance)) {
        return false;
    }
    window.handler = std::move(handler);
    const std::wstring title(params.title);
    const HWND created =
        CreateWindowExW(params.extended_style, scaffold_window_class, title.c_str(), params.style, CW_USEDEFAULT,
                        CW_USEDEFAULT, initial_width, initial_height, params.owner, nullptr, instance, &window);
    if (created == nullptr) {
        window.handler = nullptr;
        window.hwnd = nullptr;
        return false;
    }
    return true;
}

void activate_window(NativeWindow& window) {
    if (!window.is_open()) {
        return;
    }
    ShowWindow(window.hwnd, IsIconic(window.hwnd) ? SW_RESTORE : SW_SHOWNORMAL);
    UpdateWindow(window.hwnd);
    SetForegroundWindow(window.hwnd);
}

Window::Window(Application& application) : application_(&application) {}

Window::~Window() {
    if (native_) {
        native_->destroy();
    }
}

bool Window::create(const WindowOptions& options) {
    if (is_open() || application_ == nullptr) {
        return false;
    }
    if (!native_) {
        native_ = std::make_unique<NativeWindow>();
    }
    title_ = options.localized_title;
    host_.set_scale(options.scale);
    host_.set_client_size(options.size);
    host_.set_min_client_size(options.minimum_size);
    host_.set_margin(options.margin);
    const bool known_chrome =
        options.chrome == modern::ChromeMode::caption_bar || options.chrome == modern::ChromeMode::frameless;
    host_.set_chrome_mode(known_chrome ? options.chrome : modern::ChromeMode::system_frame);

    const NativeWindowParams params{options.title, options.instance, options.owner, options.style,
                                    options.extended_style};
    if (!create_native_window(*native_, params, [this](UINT message, WPARAM wparam, LPARAM lparam) {
            return handle_message(message, wparam, lparam);
        })) {
        return false;
    }
    if (!host_.attach_themed(native_->hwnd, application_->theme_mode(), application_->accent())) {
        native_->destroy();
        return false;
    }
    host_.on_palette_changed(
        [application = application_](const ui::graphics::Palette&) { application->on_system_theme_changed(); });
    host_.surface().set_localization(application_->make_localization());
    show_title();
    if (options.icon != nullptr) {
        SendMessageW(native_->hwnd, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(options.icon));
        SendMessageW(native_->hwnd, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(options.icon));
    }
    application_->register_window(this);
    if (options.centre) {
        host_.fit_to_monitor(options.centre_on != nullptr ? options.centre_on : options.owner, true);
    }
    created_ = true;
    return true;
}

void Window::close() {
    if (native_) {
        native_->destroy();
    }
}

void Window::show(int show_command) {
    if (native_) {
        native_->show(show_command);
    }
}

void Window::activate() {
    if (native_) {
        activate_window(*native_);
    }
}

bool Window::is_open() const {
    return native_ && native_->is_open();
}

HWND Window::hwnd() const {
    return native_ ? native_->hwnd : nullptr;
}

void Window::set_content(std::unique_ptr<modern::View> content) {
    host_.set_content(std::move(content));
}

void Window::relocalize() {
    show_title();
}

void Window::show_title() {
    if (is_open() && title_) {
        SetWindowTextW(native_->hwnd, host_.surface().localization().resolve(*title_).c_str());
    }
}

void Window::refresh_theme() {
    if (!host_.is_attached()) {
        return;
    }
    const ui::graphics::ThemeMode mode = application_->theme_mode();
    if (host_.theme_mode() != mode) {
        host_.set_theme_mode(mode);
    }
    // Palettes compare field by field: their padding bytes mean nothing.
    if (!(host_.surface().palette() == application_->palette())) {
        host_.apply_palette(application_->palette());
    }
}

std::optional<LRESULT> Window::handle_message(UINT message, WPARAM wparam, LPARAM) {
    switch (message) {
    case WM_DESTROY:
        if (created_ && destroyed_handler_) {
            destroyed_handler_();
        }
        created_ = false;
        host_.detach();
        return 0;
    case WM_MOVE: return 0;
    case WM_SIZE:
        if (created_ && host_.is_attached() && wparam != SIZE_MINIMIZED) {
            host_.surface().relayout();
        }
        return 0;
    case WM_CLOSE: {
        const CloseAction action = close_handler_ ? close_handler_() : CloseAction::close;
        if (action == CloseAction::close) {
            native_->destroy();
        } else if (action == CloseAction::hide) {
            native_->hide();
        }
        return 0;
    }
    case WM_NCDESTROY:
        host_.detach();
        if (application_ != nullptr) {
            application_->unregister_window(this);
        }
        created_ = false;
        return std::nullopt;
    default: return std::nullopt;
    }
}

}  // namespace win32_ui::scaffold
