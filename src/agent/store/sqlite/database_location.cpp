// Where the history database lives, and the guard that keeps a privileged agent from following links.
#include "agent/store/sqlite/database_location.h"

#include <optional>
#include <stdexcept>
#include <string>

#include <windows.h>

#include "agent/identity/canonical_path.h"

namespace vantrel {
namespace {

namespace fs = std::filesystem;

std::optional<fs::path> read_local_app_data() {
    std::wstring value(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length = GetEnvironmentVariableW(L"LOCALAPPDATA", value.data(), static_cast<DWORD>(value.size()));
        if (length == 0) {
            return std::nullopt;
        }
        if (length < value.size()) {
            value.resize(length);
            return fs::path(value);
        }
        value.resize(length);  // the size needed, terminating zero included
    }
}

bool same_component(const fs::path& left, const fs::path& right) {
    const std::wstring& a = left.native();
    const std::wstring& b = right.native();
    return CompareStringOrdinal(a.c_str(), static_cast<int>(a.size()), b.c_str(), static_cast<int>(b.size()), TRUE) ==
           CSTR_EQUAL;
}

// The paths from just below the local application-data folder down to `path` itself,
// outermost first; nothing when `path` does not lie below that folder or no LOCALAPPDATA
// is set.
std::optional<std::vector<fs::path>> paths_below_local_app_data(const fs::path& path) {
    const std::optional<fs::path> folder = read_local_app_data();
    if (!folder) {
        return std::nullopt;
    }
    const fs::path root = fs::absolute(*folder).lexically_normal();
    const fs::path target = fs::absolute(path).lexically_normal();

    auto component = target.begin();
    for (const fs::path& root_component : root) {
        if (root_component.empty()) {
            continue;  // a trailing separator
        }
        if (component == target.end() || !same_component(root_component, *component)) {
            return std::nullopt;
        }
        ++component;
    }

    std::vector<fs::path> paths;
    fs::path current = root;
    for (; component != target.end(); ++component) {
        if (!component->empty()) {
            current /= *component;
            paths.push_back(current);
        }
    }
    return paths;
}

}  // namespace

fs::path local_app_data_folder() {
    std::optional<fs::path> folder = read_local_app_data();
    if (!folder) {
        throw std::runtime_error("LOCALAPPDATA is unavailable");
    }
    return *std::move(folder);
}

bool has_link_below_local_app_data(const fs::path& path) {
    const std::optional<std::vector<fs::path>> below = paths_below_local_app_data(path);
    if (!below) {
        return false;
    }
    for (const fs::path& current : *below) {
        const DWORD attributes = GetFileAttributesW(current.c_str());
        if (attributes == INVALID_FILE_ATTRIBUTES) {
            return false;  // nothing below a missing component exists either
        }
        if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
            return true;
        }
    }
    return false;
}

bool leads_elsewhere(const fs::path& file) {
    const DWORD attributes = GetFileAttributesW(file.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        return false;
    }
    if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
        return true;
    }
    const ResolvedPath final_path = resolve_local_path(fs::absolute(file).native());
    // A file that cannot be opened even to read its attributes (no right to, or another program
    // holds it without sharing) cannot be followed anywhere either: opening it for its use fails
    // with its own reason, which is the one to tell.
    if (final_path.reach == PathReach::unreadable) {
        return false;
    }
    const std::optional<std::wstring> folder = weakly_canonical_path(fs::absolute(file).parent_path().native());
    if (final_path.reach != PathReach::resolved || final_path.path.empty() || !folder) {
        return true;  // not to be told apart from a link
    }
    const std::wstring own = (fs::path(*folder) / file.filename()).native();
    return CompareStringOrdinal(final_path.path.c_str(), static_cast<int>(final_path.path.size()), own.c_str(),
                                static_cast<int>(own.size()), TRUE) != CSTR_EQUAL;
}

std::vector<fs::path> folders_to_pin(const fs::path& folder) {
    std::optional<std::vector<fs::path>> below = paths_below_local_app_data(folder);
    if (!below || below->empty()) {
        return {fs::absolute(folder).lexically_normal()};
    }
    return *std::move(below);
}

void refuse_link_at(const fs::path& file) {
    if (has_link_below_local_app_data(file) || leads_elsewhere(file)) {
        throw std::runtime_error("Database path contains a junction or symbolic link");
    }
}

bool is_folder(const fs::path& path) noexcept {
    const DWORD attributes = GetFileAttributesW(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 &&
           (attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0;
}

bool move_aside(const fs::path& path) noexcept {
    try {
        const fs::path aside = with_suffix(path, L".unreadable");
        if (has_link_below_local_app_data(path) || leads_elsewhere(path) || has_link_below_local_app_data(aside) ||
            leads_elsewhere(aside)) {
            return false;
        }
        // A folder replaces no file by its move: the file that was set aside before goes first.
        if (is_folder(path) && !is_folder(aside) && !DeleteFileW(aside.c_str()) &&
            GetLastError() != ERROR_FILE_NOT_FOUND) {
            return false;
        }
        return MoveFileExW(path.c_str(), aside.c_str(), MOVEFILE_REPLACE_EXISTING) != 0;
    } catch (...) {
        return false;  // no memory
    }
}

fs::path with_suffix(const fs::path& path, const wchar_t* suffix) {
    fs::path result = path;
    result += suffix;
    return result;
}

std::error_code remove_database_files(const fs::path& database) noexcept {
    std::error_code first_failure;
    for (const wchar_t* suffix : database_file_suffixes) {
        std::error_code failure;
        try {
            fs::remove(with_suffix(database, suffix), failure);
        } catch (const std::bad_alloc&) {
            failure = std::make_error_code(std::errc::not_enough_memory);
        }
        if (failure && !first_failure) {
            first_failure = failure;
        }
    }
    return first_failure;
}

std::string sqlite_file_name(const fs::path& path) {
    const std::u8string text = path.u8string();
    return std::string(reinterpret_cast<const char*>(text.data()), text.size());
}

}  // namespace vantrel
