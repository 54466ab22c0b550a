// Which paths the desktop may open for an application's icon. The agent names icon files and
// executables in its records; the desktop decodes an icon file only when it lies inside the
// agent's own icon folders, and never opens a network or device path (which would reach out
// to another machine, or to a device, for a mere picture). Pure text rules, no system call.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vantrel::ui {

// "\\server\share\...", "\\?\UNC\...", "\\.\...", and any other path that starts with two
// separators, except the long form of a local drive path ("\\?\C:\...").
bool is_network_or_device_path(std::wstring_view path) noexcept;

// A local drive path ("C:\..." or its long form) made canonical by text alone: "/" becomes
// "\", runs of separators and "." components fold, ".." removes the component before it (and
// stays at the root). Empty for any other path, or when ".." climbs above the root.
std::optional<std::wstring> normalise_local_path(std::wstring_view path);

// The folders icon files may be decoded from, normalised once.
class IconFolders {
public:
    explicit IconFolders(const std::vector<std::wstring>& folders);

    // True when the normalised path lies strictly inside one of the folders (ASCII letters
    // compared without case; other characters must be equal).
    bool contains(std::wstring_view path) const;

private:
    std::vector<std::wstring> folders_;  // normalised, each ending with "\"
};

}  // namespace vantrel::ui
