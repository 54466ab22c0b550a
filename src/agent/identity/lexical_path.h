// Text-only handling of Windows paths: lexical normalisation, the ordinary form of
// final paths and the ASCII lowering used in keys. No file-system access.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vantrel {

// A path split into its root and its lexically normalised elements: separators are
// backslashes, "." and empty elements are gone, ".." removed the element before it
// (above a root there is nothing to remove; a relative path keeps leading "..").
struct NormalizedPath {
    std::wstring root;  // "C:\", "\\server\share\", "\\?\C:\", "\", "C:" or empty
    std::vector<std::wstring> elements;

    static NormalizedPath parse(std::wstring_view path);

    // The root followed by `elements` joined with backslashes.
    static std::wstring join(std::wstring_view root, std::span<const std::wstring> elements);
    std::wstring text() const { return join(root, elements); }
};

std::wstring lexically_normal_path(std::wstring_view path);

// The ordinary form of a GetFinalPathNameByHandleW result: "\\?\UNC\server\..." becomes
// "\\server\...", "\\?\C:\..." becomes "C:\..."; other texts stay as they are.
std::wstring path_without_extended_prefix(std::wstring_view final_path);

// Lowers "A" to "Z" only, one UTF-16 unit at a time, as the C runtime's default
// locale does: every other unit keeps its case, so the result never depends on the
// user's locale.
std::wstring lower_ascii_letters(std::wstring_view text);

}  // namespace vantrel
