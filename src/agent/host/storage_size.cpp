// How much disk the history takes: the database with its journal files, and folders of
// icon files.
#include "agent/host/storage_size.h"

#include <limits>
#include <system_error>

#include <windows.h>

#include "base/saturating_math.h"

namespace vantrel {
namespace {

constexpr std::uint64_t unix_epoch_utc_100ns = 116444736000000000ULL;
constexpr std::uint64_t ticks_per_second = 10000000ULL;

std::uint64_t file_size_or_zero(const std::filesystem::path& file) {
    std::error_code error;
    const std::uintmax_t size = std::filesystem::file_size(file, error);
    return error ? 0 : static_cast<std::uint64_t>(size);
}

}  // namespace

std::uint64_t database_size(const std::filesystem::path& database_path) {
    std::uint64_t total = file_size_or_zero(database_path);
    for (const wchar_t* suffix : {L"-wal", L"-shm"}) {
        std::filesystem::path companion = database_path;
        companion += suffix;
        total = saturating_add(total, file_size_or_zero(companion));
    }
    return total;
}

std::uint64_t directory_size(const std::filesystem::path& folder) {
    const std::uint64_t largest = std::numeric_limits<std::uint64_t>::max();
    std::error_code error;
    std::filesystem::recursive_directory_iterator entry(
        folder, std::filesystem::directory_options::skip_permission_denied, error);
    if (error) {
        return 0;
    }
    std::uint64_t total = 0;
    std::size_t visited = 0;
    for (const std::filesystem::recursive_directory_iterator end; entry != end && visited < directory_size_entry_limit;
         entry.increment(error)) {
        if (error) {
            break;
        }
        ++visited;
        // Links and junctions are not regular files, and the walk never enters one: it
        // could lead anywhere, the walk's own folders included.
        const DWORD attributes = GetFileAttributesW(entry->path().c_str());
        if (attributes == INVALID_FILE_ATTRIBUTES) {
            continue;  // gone since it was listed, or denied to us
        }
        if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
            entry.disable_recursion_pending();
            continue;
        }
        if ((attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
            const std::uint64_t size = file_size_or_zero(entry->path());
            if (size > largest - total) {
                return largest;
            }
            total += size;
        }
    }
    return total;
}

std::uint64_t unix_seconds(std::uint64_t utc_100ns, bool ceiling) noexcept {
    if (utc_100ns <= unix_epoch_utc_100ns) {
        return 0;
    }
    const std::uint64_t since_epoch = utc_100ns - unix_epoch_utc_100ns;
    const std::uint64_t seconds = since_epoch / ticks_per_second;
    return ceiling && since_epoch % ticks_per_second != 0 ? seconds + 1 : seconds;
}

}  // namespace vantrel
