// The scaffold application object.
#include "win32_ui/scaffold/application.h"

#include <windows.h>

#include <algorithm>
#include <cwchar>
#include <utility>

#include "win32_ui/scaffold/dialog_texts.h"
#include "win32_ui/scaffold/tray_menu.h"
#include "win32_ui/scaffold/window.h"

namespace win32_ui::scaffold {
namespace {

template <typename Member>
void append_once(std::vector<Member*>& list, Member* member) {
    if (member != nullptr && std::find(list.begin(), list.end(), member) == list.end()) {
        list.push_back(member);
    }
}

}  // namespace

std::wstring default_locale(const std::function<int(wchar_t* buffer, int size)>& read) {
    std::wstring name(LOCALE_NAME_MAX_LENGTH, L'\0');
    const int length = read(name.data(), static_cast<int>(name.size()));
    if (length <= 0) {
        return L"zh-CN";
    }
    name.resize(std::wcslen(name.c_str()));
    return name;
}

std::wstring default_locale() {
    return default_locale(GetUserDefaultLocaleName);
}

Application::Application(ui::graphics::ThemeMode mode, std::uint32_t accent, const ui::graphics::SystemTheme& system)
    : theme_(mode, accent, system), locale_(default_locale()) {}

Application::~Application() {
    while (!windows_.empty()) {
        Window* const newest = windows_.back();
        newest->close();  // its WM_NCDESTROY unregisters it
        if (!windows_.empty() && windows_.back() == newest) {
            windows_.pop_back();
        }
    }
}

modern::LocalizationContext Application::make_localization() const {
    modern::LocalizationContext context(locale_, [this](std::wstring_view key) { return builtin_dialog_text(key); });
    context.set_bundle(bundle_);
    return context;
}

std::wstring Application::localize(const modern::LocalizedText& text) const {
    return make_localization().resolve(text);
}

template <typename Member>
void Application::for_each_live(const std::vector<Member*>& live, const std::function<void(Member&)>& visit) {
    const std::vector<Member*> snapshot = live;
    for (Member* member : snapshot) {
        if (std::find(live.begin(), live.end(), member) != live.end()) {
            visit(*member);
        }
    }
}

void Application::set_locale(std::wstring locale) {
    if (locale == locale_) {
        return;
    }
    locale_ = std::move(locale);
    for_each_live<Window>(windows_, [this](Window& window) {
        window.host().surface().set_locale(locale_);
        window.relocalize();
    });
    for_each_live<TrayMenu>(trays_, [](TrayMenu& tray) { tray.close_menu(); });
}

void Application::set_resource_bundle(std::shared_ptr<const modern::ResourceBundle> bundle) {
    if (bundle == bundle_) {
        return;
    }
    bundle_ = std::move(bundle);
    for_each_live<Window>(windows_, [this](Window& window) {
        window.host().surface().set_resource_bundle(bundle_);
        window.relocalize();
    });
    for_each_live<TrayMenu>(trays_, [](TrayMenu& tray) { tray.close_menu(); });
}

void Application::set_theme_mode(ui::graphics::ThemeMode mode) {
    theme_.set_mode(mode);
    refresh_windows();
}

void Application::refresh_windows() {
    for_each_live<Window>(windows_, [](Window& window) { window.refresh_theme(); });
    for_each_live<TrayMenu>(trays_, [](TrayMenu& tray) { tray.refresh_theme(); });
}

void Application::on_system_theme_changed() {
    if (theme_.refresh_palette()) {
        refresh_windows();
    }
}

void Application::register_window(Window* window) {
    append_once(windows_, window);
}

void Application::unregister_window(Window* window) {
    std::erase(windows_, window);
}

void Application::register_tray(TrayMenu* tray) {
    append_once(trays_, tray);
}

void Application::unregister_tray(TrayMenu* tray) {
    std::erase(trays_, tray);
}

std::wstring Application::builtin_dialog_text(std::wstring_view key) const {
    const std::optional<std::wstring_view> text = scaffold::builtin_dialog_text(key, locale_);
    return std::wstring(text.value_or(key));
}

}  // namespace win32_ui::scaffold
