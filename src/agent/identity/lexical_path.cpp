#include "agent/identity/lexical_path.h"

namespace vantrel {
namespace {

bool is_separator(wchar_t ch) noexcept {
    return ch == L'\\' || ch == L'/';
}

bool is_ascii_letter(wchar_t ch) noexcept {
    return (ch >= L'A' && ch <= L'Z') || (ch >= L'a' && ch <= L'z');
}

bool starts_with_ignoring_ascii_case(std::wstring_view text, std::wstring_view prefix) {
    return text.size() >= prefix.size() && lower_ascii_letters(text.substr(0, prefix.size())) == prefix;
}

// Takes one element off the front of `rest` (up to the next separator) and the separators after it.
std::wstring_view take_element(std::wstring_view& rest) {
    std::size_t end = 0;
    while (end < rest.size() && !is_separator(rest[end])) {
        ++end;
    }
    const std::wstring_view element = rest.substr(0, end);
    while (end < rest.size() && is_separator(rest[end])) {
        ++end;
    }
    rest.remove_prefix(end);
    return element;
}

// Splits the root off `rest`. Returns the root in normal form and whether it ends in
// a root directory, above which ".." has nothing to remove.
std::wstring take_root(std::wstring_view& rest, bool& rooted) {
    rooted = true;
    if (rest.size() >= 2 && is_separator(rest[0]) && is_separator(rest[1])) {
        rest.remove_prefix(2);
        std::wstring root = L"\\\\";
        if (rest.size() >= 2 && (rest[0] == L'?' || rest[0] == L'.') && is_separator(rest[1])) {
            // "\\?\C:\" or "\\?\UNC\server\share\": the device prefix and what it names.
            root += rest[0];
            root += L'\\';
            rest.remove_prefix(2);
            if (starts_with_ignoring_ascii_case(rest, L"unc") && (rest.size() == 3 || is_separator(rest[3]))) {
                take_element(rest);
                root += L"UNC\\";
            } else {
                root.append(take_element(rest)).append(L"\\");
                return root;
            }
        }
        root.append(take_element(rest)).append(L"\\");  // server
        if (const std::wstring_view share = take_element(rest); !share.empty()) {
            root.append(share).append(L"\\");
        }
        return root;
    }
    if (rest.size() >= 2 && is_ascii_letter(rest[0]) && rest[1] == L':') {
        std::wstring root(rest.substr(0, 2));
        rest.remove_prefix(2);
        rooted = !rest.empty() && is_separator(rest[0]);
        if (rooted) {
            root += L'\\';
        }
        return root;
    }
    if (!rest.empty() && is_separator(rest[0])) {
        return L"\\";
    }
    rooted = false;
    return {};
}

}  // namespace

NormalizedPath NormalizedPath::parse(std::wstring_view path) {
    NormalizedPath result;
    bool rooted = false;
    std::wstring_view rest = path;
    result.root = take_root(rest, rooted);
    while (!rest.empty() && is_separator(rest.front())) {
        rest.remove_prefix(1);
    }
    while (!rest.empty()) {
        const std::wstring_view element = take_element(rest);
        if (element.empty() || element == L".") {
            continue;
        }
        if (element == L"..") {
            if (!result.elements.empty() && result.elements.back() != L"..") {
                result.elements.pop_back();
                continue;
            }
            if (rooted) {
                continue;
            }
        }
        result.elements.emplace_back(element);
    }
    return result;
}

std::wstring NormalizedPath::join(std::wstring_view root, std::span<const std::wstring> elements) {
    std::wstring text(root);
    for (std::size_t i = 0; i < elements.size(); ++i) {
        if (!text.empty() && text.back() != L'\\' && !(i == 0 && text.back() == L':')) {
            text += L'\\';
        }
        text += elements[i];
    }
    return text;
}

std::wstring lexically_normal_path(std::wstring_view path) {
    return NormalizedPath::parse(path).text();
}

std::wstring path_without_extended_prefix(std::wstring_view final_path) {
    if (starts_with_ignoring_ascii_case(final_path, L"\\\\?\\unc\\")) {
        return L"\\\\" + std::wstring(final_path.substr(8));
    }
    if (final_path.starts_with(L"\\\\?\\")) {
        return std::wstring(final_path.substr(4));
    }
    return std::wstring(final_path);
}

std::wstring lower_ascii_letters(std::wstring_view text) {
    std::wstring lowered(text);
    for (wchar_t& unit : lowered) {
        if (unit >= L'A' && unit <= L'Z') {
            unit = static_cast<wchar_t>(unit - L'A' + L'a');
        }
    }
    return lowered;
}

}  // namespace vantrel
