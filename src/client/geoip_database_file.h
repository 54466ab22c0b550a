// Opening a GeoIP database file only from a place nobody else can plant it in, and keeping
// that place from being swapped until libmaxminddb, which opens files by name, has mapped it.
#pragma once

#include <filesystem>
#include <optional>
#include <string_view>
#include <vector>

#include <windows.h>

#include "base/unique_handle.h"

namespace vantrel::geoip {

// The SID of the user this process runs as, copied from the process token. Immutable.
class ProcessUser {
public:
    // Absent when the token cannot be read.
    static std::optional<ProcessUser> read();

    PSID sid() const noexcept { return const_cast<DWORD*>(sid_.data()); }

private:
    std::vector<DWORD> sid_;  // the SID's bytes, DWORD-aligned as a SID must be
};

// A database file and its folder, both checked with only_trusted_may_change and held open:
// the folder without delete sharing (it cannot be renamed, removed or replaced), the file
// without write or delete sharing. Hold it until the file has been opened by `path`.
// Owned by one thread.
class TrustedDatabaseFile {
public:
    // Absent when the folder or the file is missing or unreadable, when the file is a link
    // or no regular file, or when someone other than the trusted principals (and `user`,
    // which may be null) owns either or may change it.
    static std::optional<TrustedDatabaseFile> open(const std::filesystem::path& folder, std::wstring_view file_name,
                                                   PSID user);

    // The file inside the folder's final path, with every link on the way resolved: the
    // name libmaxminddb opens therefore leads through the pinned folder.
    const std::filesystem::path& path() const noexcept { return path_; }

private:
    UniqueFileHandle folder_;
    UniqueFileHandle file_;
    std::filesystem::path path_;
};

}  // namespace vantrel::geoip
