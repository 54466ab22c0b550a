// The scaffold's top-level window: a native window of the scaffold's class bound to a window
// host whose surface shows a view tree, registered with the application so that it follows the
// shared locale, texts and theme; and the native window record and procedure underneath.
#pragma once

#include <windows.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "win32_ui/graphics/geometry.h"
#include "win32_ui/localization/localized_text.h"
#include "win32_ui/modern/view.h"
#include "win32_ui/platform/window_host.h"

namespace win32_ui::scaffold {

class Application;

// The scaffold's window class.
inline constexpr const wchar_t* scaffold_window_class = L"Win32UiScaffoldWindow_v1";

struct WindowOptions {
    std::wstring title;  // shown until a localised title replaces it
    // Resolved in the application's locale and again whenever the locale or texts change.
    std::optional<modern::LocalizedText> localized_title;
    HINSTANCE instance = nullptr;  // the module of the window class; null: the program's own
    HWND owner = nullptr;
    HWND centre_on = nullptr;  // whose monitor centring uses; null: the owner's
    DWORD style = WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN;
    DWORD extended_style = 0;
    HICON icon = nullptr;                   // the big and the small icon when set; not owned
    ui::graphics::Size size{640, 400};      // the wanted client size, DIPs
    ui::graphics::Size minimum_size{0, 0};  // DIPs; 0: no limit on that axis
    float margin = 24;                      // DIPs kept from the work area's edges
    float scale = 1;                        // the surface's content scale
    modern::ChromeMode chrome = modern::ChromeMode::system_frame;
    bool centre = true;  // sized to the client size and centred on the monitor
};

// What a close handler decides. Any other value leaves the window open and unchanged.
enum class CloseAction : std::int32_t {
    close = 0,  // destroyed
    hide = 1,
};

// A native window of the scaffold's class and the handler of its messages. The window keeps
// the record's address from creation to WM_NCDESTROY; UI thread only.
struct NativeWindow {
    // An engaged result answers the message; none lets DefWindowProcW handle it.
    using Handler = std::function<std::optional<LRESULT>(UINT message, WPARAM wparam, LPARAM lparam)>;

    NativeWindow() = default;
    ~NativeWindow();  // destroys a window that still exists
    NativeWindow(const NativeWindow&) = delete;
    NativeWindow& operator=(const NativeWindow&) = delete;

    void destroy();
    void hide();
    void show(int show_command);
    bool is_open() const;

    HWND hwnd = nullptr;
    Handler handler;
};

struct NativeWindowParams {
    std::wstring_view title;
    HINSTANCE instance = nullptr;
    HWND owner = nullptr;
    DWORD style = 0;
    DWORD extended_style = 0;
};

// Registers the class in the instance when needed and makes a 640 × 480 window at the system's
// default position. False (the handler released) when the record holds an open window, the
// handler is empty, or the class or window cannot be made.
bool create_native_window(NativeWindow& window, const NativeWindowParams& params, NativeWindow::Handler handler);
// Shows (restoring a minimised window), updates and brings the window to the foreground.
void activate_window(NativeWindow& window);

// Owned by its creator (a page of the program, a dialog on the stack); may outlive its native
// window and be created again. UI thread only.
class Window {
public:
    explicit Window(Application& application);
    virtual ~Window();  // destroys the native window while the handlers still exist
    Window(const Window&) = delete;
    Window& operator=(const Window&) = delete;

    // Makes, binds, registers and (with options.centre) sizes and centres the window, which
    // stays hidden. False for an open window and any failure.
    bool create(const WindowOptions& options);
    void close();
    void show(int show_command);
    void activate();
    bool is_open() const;
    HWND hwnd() const;
    modern::WindowHost& host() noexcept { return host_; }
    Application& application() noexcept { return *application_; }

    void set_content(std::unique_ptr<modern::View> content);
    void on_close(std::function<CloseAction()> handler) { close_handler_ = std::move(handler); }
    void on_destroy(std::function<void()> handler) { destroyed_handler_ = std::move(handler); }
    // Resolves the localised title again (the application calls it on locale and text changes).
    void relocalize();
    // Takes the application's theme mode and palette (the application calls it).
    void refresh_theme();

    std::optional<LRESULT> handle_message(UINT message, WPARAM wparam, LPARAM lparam);

private:
    void show_title();

    Application* application_;  // not owned
    bool created_ = false;      // the destroyed handler runs only while set
    std::optional<modern::LocalizedText> title_;
    modern::WindowHost host_;
    std::function<CloseAction()> close_handler_;
    std::function<void()> destroyed_handler_;
    std::unique_ptr<NativeWindow> native_;  // made by the first create, kept for later ones
};

}  // namespace win32_ui::scaffold
