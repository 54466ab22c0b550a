// The path rules of the icon lookup.
#include "Vantrel.App/icon_paths.h"

#include <algorithm>

namespace vantrel::ui {
namespace {

constexpr bool is_separator(wchar_t unit) noexcept {
    return unit == L'\\' || unit == L'/';
}

constexpr bool is_drive_letter(wchar_t unit) noexcept {
    return (unit >= L'A' && unit <= L'Z') || (unit >= L'a' && unit <= L'z');
}

// "C:\" at the start of the text.
bool starts_with_drive_root(std::wstring_view path) noexcept {
    return path.size() >= 3 && is_drive_letter(path[0]) && path[1] == L':' && is_separator(path[2]);
}

// The long-path prefix "\\?\" in front of a drive root.
bool is_long_drive_path(std::wstring_view path) noexcept {
    return path.size() >= 4 && is_separator(path[0]) && is_separator(path[1]) && path[2] == L'?' &&
           is_separator(path[3]) && starts_with_drive_root(path.substr(4));
}

constexpr wchar_t fold_ascii(wchar_t unit) noexcept {
    return unit >= L'A' && unit <= L'Z' ? static_cast<wchar_t>(unit - L'A' + L'a') : unit;
}

bool starts_with_folded(std::wstring_view text, std::wstring_view prefix) noexcept {
    return text.size() >= prefix.size() &&
           std::equal(prefix.begin(), prefix.end(), text.begin(),
                      [](wchar_t left, wchar_t right) { return fold_ascii(left) == fold_ascii(right); });
}

}  // namespace

bool is_network_or_device_path(std::wstring_view path) noexcept {
    return path.size() >= 2 && is_separator(path[0]) && is_separator(path[1]) && !is_long_drive_path(path);
}

std::optional<std::wstring> normalise_local_path(std::wstring_view path) {
    if (is_long_drive_path(path)) {
        path.remove_prefix(4);
    }
    if (!starts_with_drive_root(path)) {
        return std::nullopt;
    }
    std::vector<std::wstring_view> components;
    std::size_t at = 3;
    while (at <= path.size()) {
        std::size_t end = at;
        while (end < path.size() && !is_separator(path[end])) {
            ++end;
        }
        const std::wstring_view component = path.substr(at, end - at);
        if (component == L"..") {
            if (components.empty()) {
                return std::nullopt;
            }
            components.pop_back();
        } else if (!component.empty() && component != L".") {
            components.push_back(component);
        }
        at = end + 1;
    }
    std::wstring normal{path[0], L':'};
    for (const std::wstring_view component : components) {
        normal += L'\\';
        normal += component;
    }
    if (components.empty()) {
        normal += L'\\';
    }
    return normal;
}

IconFolders::IconFolders(const std::vector<std::wstring>& folders) {
    for (const std::wstring& folder : folders) {
        if (std::optional<std::wstring> normal = normalise_local_path(folder)) {
            if (normal->back() != L'\\') {
                *normal += L'\\';
            }
            folders_.push_back(std::move(*normal));
        }
    }
}

bool IconFolders::contains(std::wstring_view path) const {
    const std::optional<std::wstring> normal = normalise_local_path(path);
    if (!normal) {
        return false;
    }
    return std::any_of(folders_.begin(), folders_.end(), [&normal](const std::wstring& folder) {
        return normal->size() > folder.size() && starts_with_folded(*normal, folder);
    });
}

}  // namespace vantrel::ui
