// Canonical forms of file paths resolved through the file system.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace vantrel {

// The weakly canonical form of `path`: its longest leading part that exists, resolved
// to the final path the file system gives for it (links followed, letter case and
// short names as stored, drive-letter or "\\server\share" form), followed by the
// elements that do not exist, the whole lexically normalised. When no leading part
// exists the lexically normal form is the answer. Empty when the path is empty or a
// final path cannot be read.
//
// Written on CreateFileW and GetFinalPathNameByHandleW because
// std::filesystem::weakly_canonical keeps short names and letter case on Windows.
std::optional<std::wstring> weakly_canonical_path(std::wstring_view path);

}  // namespace vantrel
