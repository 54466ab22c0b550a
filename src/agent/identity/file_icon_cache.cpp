#include "agent/identity/file_icon_cache.h"

#include <algorithm>
#include <cstdio>
#include <stdexcept>
#include <system_error>

#include <windows.h>

#include "agent/identity/application_key.h"
#include "agent/identity/file_stamp.h"
#include "agent/identity/icon_png.h"
#include "agent/identity/least_recently_used.h"
#include "agent/identity/lexical_path.h"
#include "agent/identity/pinned_folder_chain.h"
#include "agent/identity/system_time.h"
#include "base/stable_hash.h"
#include "base/unique_handle.h"
#include "base/win32_error.h"

namespace vantrel {
namespace {

// Serialises the file work of every cache in the process: two caches drawing the same
// icon would otherwise delete or replace each other's temporary file mid-write.
std::mutex& folder_work_mutex() {
    static std::mutex mutex;
    return mutex;
}

std::optional<std::wstring> environment_variable(const wchar_t* name) {
    std::wstring value(256, L'\0');
    for (;;) {
        const DWORD length = GetEnvironmentVariableW(name, value.data(), static_cast<DWORD>(value.size()));
        if (length == 0) {
            return std::nullopt;
        }
        if (length < value.size()) {
            value.resize(length);
            return value;
        }
        value.resize(length);  // the needed size, terminating null included
    }
}

bool same_ignoring_ascii_case(std::wstring_view a, std::wstring_view b) {
    return lower_ascii_letters(a) == lower_ascii_letters(b);
}

// The folders from just below the local application-data folder down to `directory`,
// which are the user's to change; just `directory` when it lies elsewhere.
std::vector<std::filesystem::path> folders_to_guard(const std::filesystem::path& directory) {
    const NormalizedPath folder = NormalizedPath::parse(directory.native());
    if (const std::optional<std::wstring> local = environment_variable(L"LOCALAPPDATA")) {
        const NormalizedPath base = NormalizedPath::parse(*local);
        const bool inside =
            !base.root.empty() && same_ignoring_ascii_case(base.root, folder.root) &&
            base.elements.size() < folder.elements.size() &&
            std::equal(base.elements.begin(), base.elements.end(), folder.elements.begin(), same_ignoring_ascii_case);
        if (inside) {
            std::vector<std::filesystem::path> chain;
            for (std::size_t count = base.elements.size() + 1; count <= folder.elements.size(); ++count) {
                chain.emplace_back(NormalizedPath::join(folder.root, std::span(folder.elements).first(count)));
            }
            return chain;
        }
    }
    return {folder.text()};
}

// Whether the final file is there to reuse. A link in its place is not reused: the
// cache draws the icon again and replaces the link itself.
bool final_file_exists(const std::filesystem::path& path) {
    const DWORD attributes = GetFileAttributesW(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        const DWORD error = GetLastError();
        if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) {
            return false;
        }
        throw std::filesystem::filesystem_error("exists", path,
                                                std::error_code(static_cast<int>(error), win32_category()));
    }
    return (attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0;
}

// Deletes `path` when it is a plain file. A link is left alone rather than trusted to go
// by itself: Wine, for one, deletes what a link points to.
void delete_plain_file(const std::filesystem::path& path) {
    const DWORD attributes = GetFileAttributesW(path.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES &&
        (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) == 0) {
        DeleteFileW(path.c_str());
    }
}

// Creates `path` as a new file and writes `bytes`; a name that exists in any form,
// link included, is refused rather than opened.
bool write_new_file(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes) {
    const UniqueFileHandle file(CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                            FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    if (!file) {
        return false;
    }
    std::size_t offset = 0;
    while (offset < bytes.size()) {
        const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size() - offset, 1 << 20));
        DWORD written = 0;
        if (!WriteFile(file.get(), bytes.data() + offset, chunk, &written, nullptr) || written == 0) {
            return false;
        }
        offset += written;
    }
    return true;
}

}  // namespace

std::wstring icon_file_name(std::wstring_view key, std::uint64_t file_size, std::int64_t last_write_time) {
    StableHash hash;
    hash.add_code_units(key);
    hash.add(file_size);
    const std::uint64_t value = hash.value() ^ static_cast<std::uint64_t>(last_write_time);  // no step after the time
    wchar_t digits[17];
    std::swprintf(digits, std::size(digits), L"%016llx", static_cast<unsigned long long>(value));
    return std::wstring(digits) + L"-256-v3.png";
}

std::filesystem::path FileIconCache::default_directory() {
    const std::optional<std::wstring> local = environment_variable(L"LOCALAPPDATA");
    if (!local || local->empty()) {
        throw std::runtime_error("LOCALAPPDATA is unavailable");
    }
    return std::filesystem::path(*local) / L"Vantrel" / L"Cache" / L"Icons";
}

IconRenderer FileIconCache::default_renderer() {
    return render_icon_png;
}

FileIconCache::FileIconCache(std::filesystem::path directory, std::uint64_t capacity, IconRenderer renderer)
    : directory_(std::move(directory)),
      capacity_(capacity),
      renderer_(std::move(renderer)),
      guarded_chain_(directory_.empty() ? std::vector<std::filesystem::path>{} : folders_to_guard(directory_)) {
    if (directory_.empty() || capacity_ == 0) {
        throw std::invalid_argument("Invalid file icon cache configuration");
    }
    trim();
}

std::optional<std::filesystem::path> FileIconCache::get(std::wstring_view executable) {
    const FileStamp stamp = read_file_stamp(executable);
    if (!stamp.size || !stamp.last_write_time) {
        return std::nullopt;
    }
    const std::wstring key = normalize_key_path(executable);
    {
        const std::lock_guard lock(mutex_);
        const auto found = entries_.find(key);
        if (found != entries_.end() && found->second.file_size == *stamp.size &&
            found->second.last_write_time == *stamp.last_write_time) {
            found->second.last_use = ++use_counter_;
            return found->second.icon_path;
        }
    }

    FolderAnswer answer =
        find_or_draw(executable, directory_ / icon_file_name(key, *stamp.size, *stamp.last_write_time));
    if (!answer.remember) {
        return std::nullopt;
    }

    const std::lock_guard lock(mutex_);
    if (entries_.size() >= capacity_ && !entries_.contains(key)) {
        erase_least_recently_used(entries_);
    }
    Entry& entry = entries_[key];
    entry.file_size = *stamp.size;
    entry.last_write_time = *stamp.last_write_time;
    entry.icon_path = std::move(answer.icon_path);
    entry.last_use = ++use_counter_;
    return entry.icon_path;
}

FileIconCache::FolderAnswer FileIconCache::find_or_draw(std::wstring_view executable,
                                                        const std::filesystem::path& final_path) {
    const std::lock_guard lock(folder_work_mutex());
    const std::optional<PinnedFolderChain> pinned = PinnedFolderChain::pin(guarded_chain_, true);
    if (!pinned) {
        return {std::nullopt, false};
    }
    if (final_file_exists(final_path)) {
        return {final_path};
    }
    std::filesystem::path temporary_path = final_path;
    temporary_path += L".tmp";
    delete_plain_file(temporary_path);  // a leftover of an interrupted run
    FolderAnswer answer{std::nullopt};
    // The move stays inside one pinned folder, so it is a rename that replaces the
    // directory entry (a link in the final name included) and never copies through it.
    if (extract(std::filesystem::path(executable), temporary_path) &&
        MoveFileExW(temporary_path.c_str(), final_path.c_str(), MOVEFILE_REPLACE_EXISTING)) {
        answer.icon_path = final_path;
        trim_pinned();
    }
    delete_plain_file(temporary_path);
    return answer;
}

std::optional<std::filesystem::path> FileIconCache::extract(const std::filesystem::path& executable,
                                                            const std::filesystem::path& destination) {
    const std::optional<std::vector<std::uint8_t>> png = renderer_(executable);
    if (!png) {
        return std::nullopt;
    }
    std::error_code error;
    if (!std::filesystem::create_directories(destination.parent_path(), error) && error) {
        throw std::filesystem::filesystem_error("create_directories", destination.parent_path(),
                                                in_win32_category(error));
    }
    if (!write_new_file(destination, *png)) {
        return std::nullopt;
    }
    return destination;
}

void FileIconCache::trim() {
    const std::lock_guard lock(folder_work_mutex());
    if (PinnedFolderChain::pin(guarded_chain_, false)) {
        trim_pinned();
    }
}

void FileIconCache::trim_pinned() {
    struct PngFile {
        std::wstring name;
        std::uint64_t last_write_time = 0;  // 100 ns since 1601-01-01 UTC
    };
    std::vector<PngFile> files;
    // A folder that is missing or denies listing lists nothing; a listing that fails
    // midway keeps what it found. Links are never counted nor deleted.
    WIN32_FIND_DATAW found{};
    const UniqueFindHandle search(
        FindFirstFileExW((directory_ / L"*").c_str(), FindExInfoBasic, &found, FindExSearchNameMatch, nullptr, 0));
    if (!search) {
        return;
    }
    do {
        const std::wstring_view name = found.cFileName;
        const bool plain_file =
            (found.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) == 0;
        if (plain_file && name.size() > 4 && name.ends_with(L".png")) {
            files.push_back({std::wstring(name), filetime_to_100ns(found.ftLastWriteTime)});
        }
    } while (FindNextFileW(search.get(), &found));

    if (files.size() <= kept_files) {
        return;
    }
    const auto newest_first = files.end() - kept_files;
    std::nth_element(files.begin(), newest_first, files.end(),
                     [](const PngFile& a, const PngFile& b) { return a.last_write_time < b.last_write_time; });
    for (auto it = files.begin(); it != newest_first; ++it) {
        delete_plain_file(directory_ / it->name);
    }
}

}  // namespace vantrel
