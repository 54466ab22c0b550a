#include "agent/identity/application_descriptor.h"

namespace vantrel {
namespace {

// The file name's stem: its last element cut before a stream suffix (":") and its
// extension (from the last "." that is not the first character).
std::wstring_view file_stem(std::wstring_view path) {
    std::wstring_view name = path;
    if (const std::size_t separator = name.find_last_of(L"\\/"); separator != std::wstring_view::npos) {
        name.remove_prefix(separator + 1);
    } else if (name.size() >= 2 && name[1] == L':') {
        name.remove_prefix(2);  // "C:name", relative to a drive
    }
    name = name.substr(0, name.find(L':'));
    if (name == L"." || name == L"..") {
        return name;
    }
    if (const std::size_t dot = name.rfind(L'.'); dot != std::wstring_view::npos && dot != 0) {
        name = name.substr(0, dot);
    }
    return name;
}

}  // namespace

std::wstring display_name_for_key(const ApplicationDescriptor& descriptor, std::wstring_view path) {
    if (!path.empty()) {
        if (const std::wstring_view stem = file_stem(path); !stem.empty()) {
            return std::wstring(stem);
        }
    }
    const std::wstring_view key = descriptor.key;
    if (key.starts_with(L"package:")) {
        const std::wstring_view family = key.substr(8);
        return std::wstring(family.substr(0, family.find(L'_')));
    }
    if (key.starts_with(L"service:")) {
        return std::wstring(key.substr(8));
    }
    if (key == L"system:unowned-network") {
        return L"Windows \u7f51\u7edc\u6d3b\u52a8";
    }
    if (key == L"system:kernel") {
        return L"Windows \u7cfb\u7edf";
    }
    return {};
}

}  // namespace vantrel
