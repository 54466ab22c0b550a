// vantrel_scaffold_demo: the scaffold in real windows, one scene per command, printing what it
// did in UTF-8 (see the README):
//   message-box --locale TAG --keys "tab enter" [--out PNG]   a Yes/No question box
//   controls --theme light|dark --out PNG                     themed edits and combo boxes,
//                                                             with the picture's mean brightness
//   tray                                                      the notification-area icon
//   automation --locale TAG                                   a caption-bar window's elements
//                                                             seen and invoked from another thread
//   caption --theme light|dark --out PNG                      a caption-bar window, with the
//                                                             picture's mean brightness
#include <windows.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "base/com_apartment.h"
#include "base/utf.h"
#include "support/graphics/window_capture.h"
#include "support/platform/test_window.h"
#include "support/render_scene/png_writer.h"
#include "support/scaffold/modal_script.h"
#include "win32_ui/graphics/thread_graphics.h"
#include "win32_ui/modern/menu_view.h"
#include "win32_ui/modern/stack_panel.h"
#include "win32_ui/platform/swallowed_exceptions.h"
#include "win32_ui/platform/view_root.h"
#include "win32_ui/platform/win32_combo_box.h"
#include "win32_ui/platform/win32_edit.h"
#include "win32_ui/scaffold/application.h"
#include "win32_ui/scaffold/dialog.h"
#include "win32_ui/scaffold/tray_menu.h"
#include "win32_ui/scaffold/window.h"

#include <commctrl.h>
#include <wrl/client.h>

#include <atomic>

#include "win32_ui/modern/button.h"
#include "win32_ui/modern/check_box.h"
#include "win32_ui/platform/semantics_automation_host.h"

namespace vantrel::testing {
namespace {

using namespace win32_ui;

constexpr const char* usage =
    "Usage: vantrel_scaffold_demo message-box --locale en-US|zh-CN --keys \"tab enter\" [--out PNG]\n"
    "       vantrel_scaffold_demo controls --theme light|dark --out PNG\n"
    "       vantrel_scaffold_demo tray\n"
    "       vantrel_scaffold_demo automation --locale en-US|zh-CN\n"
    "       vantrel_scaffold_demo caption --theme light|dark --out PNG\n";
// What a window's pixels take to reach the screen after a paint under Wine.
constexpr std::chrono::milliseconds screen_delay{150};
// How long a scene waits for what it asked of the window; generous, since a loaded machine
// is slow to create windows and a passing scene never waits it out.
constexpr std::chrono::milliseconds wait_limit{30000};
constexpr UINT tray_callback_message = WM_APP + 0x313;
constexpr UINT tray_menu_message = WM_APP + 0x314;

void print_line(std::string_view label, std::wstring_view value) {
    std::printf("%.*s: %s\n", static_cast<int>(label.size()), label.data(), utf16_to_utf8(value).c_str());
    std::fflush(stdout);
}

// Paints the window, lets the pixels reach the screen and writes its client area.
std::unique_ptr<DibSurface> write_picture(HWND window, const std::wstring& path) {
    paint_now(window);
    std::this_thread::sleep_for(screen_delay);
    pump_messages();
    std::unique_ptr<DibSurface> picture = capture_client_area(window);
    if (FAILED(render_scene::write_opaque_png(path, *picture))) {
        throw std::runtime_error("Cannot write the picture");
    }
    return picture;
}

// The mean of (red + green + blue) / 3 over the picture, 0 (black) to 255 (white).
int mean_brightness(const DibSurface& picture) {
    const std::span<const std::uint32_t> pixels = picture.pixels();
    std::uint64_t sum = 0;
    for (const std::uint32_t pixel : pixels) {
        sum += ((pixel >> 16) & 0xFF) + ((pixel >> 8) & 0xFF) + (pixel & 0xFF);
    }
    return pixels.empty() ? 0 : static_cast<int>(sum / (3 * pixels.size()));
}

// Runs the thread's messages until `done`; past the wait limit, fails with `timed_out`.
void pump_until(const std::function<bool()>& done, const char* timed_out = "Timed out waiting for the window") {
    const auto until = std::chrono::steady_clock::now() + wait_limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > until) {
            throw std::runtime_error(timed_out);
        }
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT);
        pump_messages();
    }
}

std::map<std::wstring, std::wstring> options_of(int argc, wchar_t** argv) {
    std::map<std::wstring, std::wstring> options;
    for (int index = 2; index + 1 < argc; index += 2) {
        options[argv[index]] = argv[index + 1];
    }
    return options;
}

int message_box_scene(const std::map<std::wstring, std::wstring>& options) {
    const auto locale = options.find(L"--locale");
    const auto keys = options.find(L"--keys");
    if (locale == options.end() || keys == options.end()) {
        std::fputs(usage, stderr);
        return 2;
    }
    const std::optional<std::vector<UINT>> key_list = virtual_keys_named(keys->second);
    if (!key_list) {
        std::fputs(usage, stderr);
        return 2;
    }
    const auto out = options.find(L"--out");
    scaffold::Application application(ui::graphics::ThemeMode::light, ui::graphics::default_accent);
    application.set_locale(locale->second);
    const bool chinese = locale->second.starts_with(L"zh");

    ModalScript script;
    script.post([&] {
        scaffold::Window* const dialog = application.windows().back();
        if (out != options.end()) {
            write_picture(dialog->hwnd(), out->second);
        }
        std::wstring labels;
        for (const modern::Button* button : buttons_of(*dialog->host().surface().content())) {
            labels += (labels.empty() ? L"" : L" ") + std::wstring(button->text());
        }
        print_line("buttons", labels);
        post_keys(dialog->hwnd(), *key_list);
    });
    const int result = scaffold::message_box(
        application, nullptr,
        chinese ? L"停止监视此应用程序的网络活动吗？" : L"Stop watching this application's network activity?",
        L"Vantrel", MB_YESNO | MB_ICONQUESTION);
    print_line("result", std::to_wstring(result));
    return 0;
}

std::unique_ptr<modern::View> controls_content(modern::Win32Edit*& search, modern::Win32Edit*& filled) {
    auto page = std::make_unique<modern::StackPanel>(modern::Orientation::vertical, 12.0f);
    page->set_padding({20, 20, 20, 20});
    auto empty = std::make_unique<modern::Win32Edit>(101, L"", false);
    empty->set_placeholder(L"Search");
    search = static_cast<modern::Win32Edit*>(page->add_child(std::move(empty)));
    filled = static_cast<modern::Win32Edit*>(
        page->add_child(std::make_unique<modern::Win32Edit>(102, L"Vantrel.Agent.exe", false)));
    const std::vector<std::wstring> items{L"All applications", L"Foreground", L"Background"};
    auto combo = std::make_unique<modern::Win32ComboBox>(103);
    combo->set_items(items);
    combo->select(1);
    page->add_child(std::move(combo));
    auto disabled = std::make_unique<modern::Win32ComboBox>(104);
    disabled->set_items(items);
    disabled->select(0);
    disabled->set_enabled(false);
    page->add_child(std::move(disabled));
    return page;
}

// The --theme (light or dark) and --out of a picture scene; none, after printing the usage,
// when either is missing or wrong.
struct PictureOptions {
    ui::graphics::ThemeMode theme;
    std::wstring out;
};

std::optional<PictureOptions> picture_options(const std::map<std::wstring, std::wstring>& options) {
    const auto theme = options.find(L"--theme");
    const auto out = options.find(L"--out");
    if (theme == options.end() || out == options.end() || (theme->second != L"light" && theme->second != L"dark")) {
        std::fputs(usage, stderr);
        return std::nullopt;
    }
    return PictureOptions{theme->second == L"dark" ? ui::graphics::ThemeMode::dark : ui::graphics::ThemeMode::light,
                          out->second};
}

int controls_scene(const std::map<std::wstring, std::wstring>& options) {
    const std::optional<PictureOptions> picture_wanted = picture_options(options);
    if (!picture_wanted) {
        return 2;
    }
    scaffold::Application application(picture_wanted->theme, ui::graphics::default_accent);
    scaffold::Window window(application);
    scaffold::WindowOptions window_options;
    window_options.title = L"Vantrel controls";
    window_options.size = {360, 240};
    if (!window.create(window_options)) {
        throw std::runtime_error("Cannot create the window");
    }
    modern::Win32Edit* search = nullptr;
    modern::Win32Edit* filled = nullptr;
    window.set_content(controls_content(search, filled));
    window.show(SW_SHOWNORMAL);
    pump_messages();
    // The empty field shows its cue banner only without the focus.
    window.host().surface().request_focus(filled, modern::FocusOrigin::programmatic);
    const std::unique_ptr<DibSurface> picture = write_picture(window.hwnd(), picture_wanted->out);
    print_line("brightness", std::to_wstring(mean_brightness(*picture)));
    wchar_t banner[64]{};
    SendMessageW(search->window(), EM_GETCUEBANNER, reinterpret_cast<WPARAM>(banner), 64);
    print_line("cue banner", banner);
    return 0;
}

// Wine's stand-in for a notification-area icon: a window of this class per icon.
HWND find_tray_icon_window() {
    HWND found = nullptr;
    EnumWindows(
        [](HWND window, LPARAM result) -> BOOL {
            const HWND icon = FindWindowExW(window, nullptr, L"__winex11_tray_icon", nullptr);
            if (icon != nullptr) {
                *reinterpret_cast<HWND*>(result) = icon;
                return FALSE;
            }
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&found));
    return found != nullptr ? found : FindWindowW(L"__winex11_tray_icon", nullptr);
}

int tray_scene() {
    scaffold::Application application(ui::graphics::ThemeMode::light, ui::graphics::default_accent);
    scaffold::Window window(application);
    scaffold::WindowOptions window_options;
    window_options.title = L"Vantrel";
    if (!window.create(window_options)) {
        throw std::runtime_error("Cannot create the window");
    }
    scaffold::TrayMenu tray(application);
    // The program routes its window's messages to the tray menu before its own handling.
    const SUBCLASSPROC route = [](HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam, UINT_PTR,
                                  DWORD_PTR reference) noexcept -> LRESULT {
        try {
            if (reinterpret_cast<scaffold::TrayMenu*>(reference)->handle_message(message, wparam, lparam)) {
                return 0;
            }
        } catch (...) {
            platform::count_swallowed_exception();
        }
        return DefSubclassProc(hwnd, message, wparam, lparam);
    };
    SetWindowSubclass(window.hwnd(), route, 1, reinterpret_cast<DWORD_PTR>(&tray));
    bool activated = false;
    tray.on_activate([&activated] { activated = true; });
    tray.set_entries_provider([] {
        modern::MenuEntry open;
        open.id = 1;
        open.label = L"Open Vantrel";
        modern::MenuEntry separator;
        separator.separator = true;
        modern::MenuEntry exit;
        exit.id = 2;
        exit.label = L"Exit";
        return std::vector<modern::MenuEntry>{open, separator, exit};
    });
    scaffold::TrayIconOptions icon;
    icon.window = window.hwnd();
    icon.callback_message = tray_callback_message;
    icon.menu_message = tray_menu_message;
    icon.icon = LoadIconW(nullptr, IDI_APPLICATION);
    icon.tooltip = L"Vantrel";
    // The notification area is the window of the desktop's shell process, which may still be
    // starting with the prefix; once it is there, it takes the icon.
    pump_until([] { return FindWindowW(L"Shell_TrayWnd", nullptr) != nullptr; },
               "No notification area: the desktop's shell is not running");
    if (!tray.add_icon(icon)) {
        throw std::runtime_error("Cannot add the icon");
    }
    HWND icon_window = nullptr;
    pump_until([&] { return (icon_window = find_tray_icon_window()) != nullptr; });

    PostMessageW(icon_window, WM_RBUTTONDOWN, MK_RBUTTON, MAKELPARAM(8, 8));
    PostMessageW(icon_window, WM_RBUTTONUP, 0, MAKELPARAM(8, 8));
    const auto focused_item = [&tray]() -> modern::MenuItem* {
        if (!tray.popup().is_visible()) {
            return nullptr;
        }
        return dynamic_cast<modern::MenuItem*>(tray.popup().host().surface().view_root().focus_manager().focused());
    };
    pump_until([&] { return focused_item() != nullptr; });
    print_line("menu", std::wstring(focused_item()->text()) + L" focused");

    PostMessageW(icon_window, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(8, 8));
    PostMessageW(icon_window, WM_LBUTTONUP, 0, MAKELPARAM(8, 8));
    PostMessageW(icon_window, WM_LBUTTONDBLCLK, MK_LBUTTON, MAKELPARAM(8, 8));
    PostMessageW(icon_window, WM_LBUTTONUP, 0, MAKELPARAM(8, 8));
    pump_until([&activated] { return activated; });
    print_line("activated", L"yes");
    RemoveWindowSubclass(window.hwnd(), route, 1);
    return 0;
}

// A caption-bar window of the application with the given theme and a small form.
struct CaptionWindow {
    CaptionWindow(scaffold::Application& application, const std::wstring& title) : window(application) {
        scaffold::WindowOptions options;
        options.title = title;
        options.size = {360, 180};
        options.chrome = modern::ChromeMode::caption_bar;
        if (!window.create(options)) {
            throw std::runtime_error("Cannot create the window");
        }
    }
    scaffold::Window window;
};

std::unique_ptr<modern::View> form_content(modern::View*& apply) {
    auto page = std::make_unique<modern::StackPanel>(modern::Orientation::vertical, 12.0f);
    page->set_padding({20, 16, 20, 16});
    apply = page->add_child(std::make_unique<modern::TextButton>(1, L"Apply"));
    page->add_child(std::make_unique<modern::CheckBox>(2, L"Remember", true));
    page->add_child(std::make_unique<modern::Win32Edit>(3, L"Vantrel.Agent.exe", false));
    return page;
}

std::string property_text(IRawElementProviderSimple* element, PROPERTYID property) {
    VARIANT value;
    VariantInit(&value);
    std::string text;
    if (SUCCEEDED(element->GetPropertyValue(property, &value))) {
        if (value.vt == VT_BSTR) {
            text = utf16_to_utf8(std::wstring_view(value.bstrVal, SysStringLen(value.bstrVal)));
        } else if (value.vt == VT_I4) {
            text = std::to_string(value.lVal);
        }
    }
    VariantClear(&value);
    return text;
}

// Prints every element below `parent` depth first and remembers the one named `wanted`.
void walk_elements(IRawElementProviderFragment* parent, const std::string& wanted,
                   Microsoft::WRL::ComPtr<IRawElementProviderSimple>& found) {
    Microsoft::WRL::ComPtr<IRawElementProviderFragment> child;
    parent->Navigate(NavigateDirection_FirstChild, &child);
    while (child) {
        Microsoft::WRL::ComPtr<IRawElementProviderSimple> element;
        child.As(&element);
        const std::string name = property_text(element.Get(), UIA_NamePropertyId);
        std::printf("element %s %s %s \"%s\"\n", property_text(element.Get(), UIA_AutomationIdPropertyId).c_str(),
                    property_text(element.Get(), UIA_ClassNamePropertyId).c_str(),
                    property_text(element.Get(), UIA_ControlTypePropertyId).c_str(), name.c_str());
        if (name == wanted) {
            found = element;
        }
        walk_elements(child.Get(), wanted, found);
        Microsoft::WRL::ComPtr<IRawElementProviderFragment> next;
        child->Navigate(NavigateDirection_NextSibling, &next);
        child = next;
    }
    std::fflush(stdout);
}

int automation_scene(const std::map<std::wstring, std::wstring>& options) {
    const auto locale = options.find(L"--locale");
    if (locale == options.end()) {
        std::fputs(usage, stderr);
        return 2;
    }
    // The window's thread: in the multithreaded apartment, where Wine's runtime answers a
    // provider that asks for COM threading.
    std::atomic<HWND> shown{nullptr};
    std::atomic<bool> finished{false};
    std::atomic<DWORD> ui_thread{0};
    std::atomic<DWORD> invoked_on{0};
    platform::windows::accessibility::SemanticsAutomationHost* host = nullptr;
    std::exception_ptr failure;
    std::thread ui([&] {
        const ComApartment apartment(COINIT_MULTITHREADED);
        const ui::graphics::ThreadGraphicsScope graphics;
        try {
            scaffold::Application application(ui::graphics::ThemeMode::light, ui::graphics::default_accent);
            application.set_locale(locale->second);
            CaptionWindow caption(application, L"Vantrel automation");
            auto automation = std::make_unique<platform::windows::accessibility::SemanticsAutomationHost>();
            host = automation.get();
            caption.window.host().surface().set_accessibility_host(std::move(automation));
            modern::View* apply = nullptr;
            caption.window.set_content(form_content(apply));
            apply->add_event_handler(modern::EventKind::invoked,
                                     [&](modern::Event&) { invoked_on = GetCurrentThreadId(); });
            caption.window.show(SW_SHOWNORMAL);
            pump_messages();
            ui_thread = GetCurrentThreadId();
            shown = caption.window.hwnd();
            while (!finished) {
                MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT);
                pump_messages();
            }
        } catch (...) {
            failure = std::current_exception();
            shown = HWND_MESSAGE;
        }
    });
    const auto join = [&] {
        finished = true;
        ui.join();
        if (failure) {
            std::rethrow_exception(failure);
        }
    };
    const auto until = std::chrono::steady_clock::now() + wait_limit;
    while (shown == nullptr && std::chrono::steady_clock::now() < until) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    if (shown == nullptr || shown == HWND_MESSAGE) {
        join();
        throw std::runtime_error("The window did not open");
    }
    DWORD_PTR answer = 0;
    const LRESULT sent = SendMessageTimeoutW(shown, WM_GETOBJECT, 0, UiaRootObjectId, SMTO_ABORTIFHUNG, 5000, &answer);
    Microsoft::WRL::ComPtr<IRawElementProviderSimple> root;
    root.Attach(host->root_provider());
    std::printf("root: lresult %s, class %s\n", sent != 0 && answer != 0 ? "nonzero" : "zero",
                property_text(root.Get(), UIA_ClassNamePropertyId).c_str());
    Microsoft::WRL::ComPtr<IRawElementProviderFragment> fragment;
    root.As(&fragment);
    Microsoft::WRL::ComPtr<IRawElementProviderSimple> apply;
    walk_elements(fragment.Get(), "Apply", apply);
    HRESULT invoked = E_FAIL;
    Microsoft::WRL::ComPtr<IInvokeProvider> invoker;
    if (apply && SUCCEEDED(apply.As(&invoker))) {
        invoked = invoker->Invoke();
    }
    // Invoke answers before the action runs: the window's thread runs it when it gets to it.
    const auto run_until = std::chrono::steady_clock::now() + wait_limit;
    while (invoked == S_OK && invoked_on == 0 && std::chrono::steady_clock::now() < run_until) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    const bool on_ui_thread = invoked_on != 0 && invoked_on == ui_thread;
    if (invoked == S_OK) {
        std::printf("invoke: S_OK %s\n", on_ui_thread ? "on the UI thread" : "on another thread");
    } else {
        std::printf("invoke: 0x%08lX\n", static_cast<unsigned long>(invoked));
    }
    std::fflush(stdout);
    invoker.Reset();
    apply.Reset();
    fragment.Reset();
    root.Reset();
    join();
    return invoked == S_OK && on_ui_thread ? 0 : 1;
}

int caption_scene(const std::map<std::wstring, std::wstring>& options) {
    const std::optional<PictureOptions> picture_wanted = picture_options(options);
    if (!picture_wanted) {
        return 2;
    }
    scaffold::Application application(picture_wanted->theme, ui::graphics::default_accent);
    application.set_locale(L"en-US");
    CaptionWindow caption(application, L"Vantrel caption");
    modern::View* apply = nullptr;
    caption.window.set_content(form_content(apply));
    caption.window.show(SW_SHOWNORMAL);
    pump_messages();
    const std::unique_ptr<DibSurface> picture = write_picture(caption.window.hwnd(), picture_wanted->out);
    print_line("brightness", std::to_wstring(mean_brightness(*picture)));
    print_line("caption bar", std::to_wstring(caption.window.host().chrome().caption_bar()->bounds().height));
    return 0;
}

int run(int argc, wchar_t** argv) {
    if (argc < 2) {
        std::fputs(usage, stderr);
        return 2;
    }
    const std::wstring_view scene = argv[1];
    const ComApartment com;
    const ui::graphics::ThreadGraphicsScope graphics;  // released before COM
    int result = 2;
    try {
        if (scene == L"message-box") {
            result = message_box_scene(options_of(argc, argv));
        } else if (scene == L"controls") {
            result = controls_scene(options_of(argc, argv));
        } else if (scene == L"tray") {
            result = tray_scene();
        } else if (scene == L"automation") {
            result = automation_scene(options_of(argc, argv));
        } else if (scene == L"caption") {
            result = caption_scene(options_of(argc, argv));
        } else {
            std::fputs(usage, stderr);
        }
    } catch (const std::exception& error) {
        std::fprintf(stderr, "%s failed: %s\n", utf16_to_utf8(scene).c_str(), error.what());
        return 1;
    }
    if (platform::swallowed_exception_count() != 0) {
        std::fprintf(stderr, "A window procedure swallowed %llu exceptions\n",
                     static_cast<unsigned long long>(platform::swallowed_exception_count()));
        return 1;
    }
    return result;
}

}  // namespace
}  // namespace vantrel::testing

int wmain(int argc, wchar_t** argv) {
    const int result = vantrel::testing::run(argc, argv);
    // Under Wine the software OpenGL renderer behind Direct2D now and then corrupts its heap
    // while the process unloads it (glibc aborts after the scene's last line, 1 run in 20 on a
    // loaded machine). The scene is over: end without unloading, with everything written.
    std::fflush(stdout);
    std::fflush(stderr);
    TerminateProcess(GetCurrentProcess(), static_cast<UINT>(result));
    return result;
}
