// The one object every scaffold window and tray menu shares: the theme, the locale and the
// texts, which it pushes to the windows and tray menus that registered with it.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "win32_ui/graphics/theme.h"
#include "win32_ui/localization/localization_context.h"
#include "win32_ui/localization/resource_bundle.h"

namespace win32_ui::scaffold {

class TrayMenu;
class Window;

// The user's default locale name from `read` (GetUserDefaultLocaleName's contract: the
// length with the terminator, 0 on failure); "zh-CN" when there is none.
std::wstring default_locale(const std::function<int(wchar_t* buffer, int size)>& read);
std::wstring default_locale();

// Made once on the UI thread before any window and destroyed after the message loop. Holds
// plain pointers (not owned) to the registered windows and tray menus, which unregister
// themselves; it must outlive every tray menu and every window while that window has a native
// window. Also the missing-key provider of every localisation context it makes. UI thread only.
class Application {
public:
    // `system` must outlive the application.
    Application(ui::graphics::ThemeMode mode, std::uint32_t accent,
                const ui::graphics::SystemTheme& system = ui::graphics::win32_system_theme());
    // Destroys the native windows still registered, newest first; tray menus are not touched.
    ~Application();
    Application(const Application&) = delete;
    Application& operator=(const Application&) = delete;

    ui::graphics::ThemeMode theme_mode() const noexcept { return theme_.mode(); }
    std::uint32_t accent() const noexcept { return theme_.accent(); }
    const ui::graphics::Palette& palette() const noexcept { return theme_.palette(); }
    const std::wstring& locale() const noexcept { return locale_; }

    // A context for the current locale and bundle that falls back on the built-in dialog texts.
    modern::LocalizationContext make_localization() const;
    std::wstring localize(const modern::LocalizedText& text) const;

    // A tag equal in every code unit changes nothing; otherwise every window takes it and
    // re-titles itself, and open tray menus close (they are built afresh when they open).
    void set_locale(std::wstring locale);
    // The same object changes nothing; otherwise as set_locale.
    void set_resource_bundle(std::shared_ptr<const modern::ResourceBundle> bundle);
    // Refreshes every window and tray menu, even when the palette stays the same.
    void set_theme_mode(ui::graphics::ThemeMode mode);
    void refresh_windows();
    // A window saw a system colour, setting or theme change: the palette is resolved again
    // and, when it changed, spread.
    void on_system_theme_changed();

    // Each pointer is held once, in order of registration.
    void register_window(Window* window);
    void unregister_window(Window* window);
    void register_tray(TrayMenu* tray);
    void unregister_tray(TrayMenu* tray);
    const std::vector<Window*>& windows() const noexcept { return windows_; }

    // The built-in text of a "scaffold.dialog." key in the current language; any other key
    // itself.
    std::wstring builtin_dialog_text(std::wstring_view key) const;

private:
    // Calls `visit` on a copy of the list, skipping members that left the live list meanwhile
    // (a handler may destroy a window while the walk runs).
    template <typename Member>
    void for_each_live(const std::vector<Member*>& live, const std::function<void(Member&)>& visit);

    ui::graphics::Theme theme_;
    std::wstring locale_;
    std::shared_ptr<const modern::ResourceBundle> bundle_;
    std::vector<Window*> windows_;  // not owned
    std::vector<TrayMenu*> trays_;  // not owned
};

}  // namespace win32_ui::scaffold
