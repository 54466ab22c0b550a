// The files a salvage of a damaged history keeps beside it, and their names.
#include "agent/store/salvage/salvage_files.h"

#include <cstdint>
#include <string>

#include <windows.h>

#include "agent/store/sqlite/database_location.h"

namespace vantrel {
namespace {

namespace fs = std::filesystem;

constexpr const wchar_t* damaged_file_infix = L".corrupt-";

std::uint64_t current_filetime() noexcept {
    FILETIME now{};
    GetSystemTimeAsFileTime(&now);
    return (static_cast<std::uint64_t>(now.dwHighDateTime) << 32) | now.dwLowDateTime;
}

}  // namespace

fs::path SalvageFiles::copy() const {
    return with_suffix(database_, L".recovered");
}

fs::path SalvageFiles::new_damaged_file() const {
    return database_.parent_path() /
           (database_.filename().native() + damaged_file_infix + std::to_wstring(current_filetime()));
}

std::optional<fs::path> SalvageFiles::damaged_file(const fs::path& name) const {
    const std::wstring prefix = database_.filename().native() + damaged_file_infix;
    const std::wstring file_name = name.filename().native();
    if (!file_name.starts_with(prefix) || file_name.size() == prefix.size() ||
        file_name.find_first_not_of(L"0123456789", prefix.size()) != std::wstring::npos) {
        return std::nullopt;
    }
    // The name alone picks the file: the folder must be the database's own.
    if (name.has_parent_path() && name.parent_path() != database_.parent_path()) {
        return std::nullopt;
    }
    return database_.parent_path() / file_name;
}

bool SalvageFiles::same_damaged_file(const fs::path& one, const fs::path& other) {
    return one.filename() == other.filename();
}

}  // namespace vantrel
