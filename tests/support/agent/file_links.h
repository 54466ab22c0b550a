// Links in the file system for tests of code that must not follow them.
#pragma once

#include <filesystem>

namespace vantrel::testing {

// Makes `link` a link to the existing file or folder `target`: a junction (folders) or
// a symbolic link (files) on Windows; under Wine, which stores no reparse points of its
// own, a Unix symbolic link, which Wine reports as a reparse point. Throws
// std::runtime_error when no link results.
void make_link(const std::filesystem::path& link, const std::filesystem::path& target);

// Whether the tests run under Wine, which keeps no reparse points and no file security
// of its own: links are Unix symbolic links that its delete functions follow.
bool running_under_wine();

// Whether `path` is itself a link, as the system reports it.
bool is_link(const std::filesystem::path& path);

// Removes a link made by make_link, never what it points to (which Wine's own delete
// functions would remove instead).
void remove_link(const std::filesystem::path& link);

}  // namespace vantrel::testing
