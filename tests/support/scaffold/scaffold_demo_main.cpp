// vantrel_scaffold_demo: the scaffold in real windows, one scene per command, printing what it
// did in UTF-8 (see the README):
//   message-box --locale TAG --keys "tab enter" [--out PNG]   a Yes/No question box
//   controls --theme light|dark --out PNG                     themed edits and combo boxes,
//                                                             with the picture's mean brightness
//   tray                                                      the notification-area icon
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

#include "base/utf.h"
#include "support/graphics/com_apartment.h"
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

namespace vantrel::testing {
namespace {

using namespace win32_ui;

constexpr const char* usage =
    "Usage: vantrel_scaffold_demo message-box --locale en-US|zh-CN --keys \"tab enter\" [--out PNG]\n"
    "       vantrel_scaffold_demo controls --theme light|dark --out PNG\n"
    "       vantrel_scaffold_demo tray\n";
// What a window's pixels take to reach the screen after a paint under Wine.
constexpr std::chrono::milliseconds screen_delay{150};
constexpr std::chrono::milliseconds wait_limit{5000};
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

// Runs the thread's messages until `done` or the wait limit.
void pump_until(const std::function<bool()>& done) {
    const auto until = std::chrono::steady_clock::now() + wait_limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > until) {
            throw std::runtime_error("Timed out waiting for the window");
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

int controls_scene(const std::map<std::wstring, std::wstring>& options) {
    const auto theme = options.find(L"--theme");
    const auto out = options.find(L"--out");
    if (theme == options.end() || out == options.end() || (theme->second != L"light" && theme->second != L"dark")) {
        std::fputs(usage, stderr);
        return 2;
    }
    scaffold::Application application(
        theme->second == L"dark" ? ui::graphics::ThemeMode::dark : ui::graphics::ThemeMode::light,
        ui::graphics::default_accent);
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
    const std::unique_ptr<DibSurface> picture = write_picture(window.hwnd(), out->second);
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
    return vantrel::testing::run(argc, argv);
}
