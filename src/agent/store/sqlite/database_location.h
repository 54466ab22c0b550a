// Where the history database lives, and the guard that keeps a privileged agent from
// following links that a user placed in their own profile.
#pragma once

#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

namespace vantrel {

// The value of "LOCALAPPDATA" in the process environment (the service worker sets it to
// the user's folder). Throws "LOCALAPPDATA is unavailable" when it is unset or empty.
std::filesystem::path local_app_data_folder();

// True when an existing component of `path` below the local application-data folder, the
// path itself included, is a junction, a symbolic link or any other reparse point. The
// agent may run as LocalSystem on folders the user can change: creating, renaming or
// deleting through such a link would act wherever the user pointed it. The folder
// itself and everything above it may legitimately be links (a moved profile), and paths
// elsewhere, or with no LOCALAPPDATA set, are the caller's own choice: false for those.
bool has_link_below_local_app_data(const std::filesystem::path& path);

// True when `file` exists and is not a file of its own in its folder: a junction, symbolic
// link or other reparse point, or an entry whose final path lies elsewhere. Wine shows a
// symbolic link to a file as a plain file, but resolves it to its target.
bool leads_elsewhere(const std::filesystem::path& file);

// Throws "Database path contains a junction or symbolic link" when `file` is such a link below
// the local application-data folder or leads elsewhere (see above): for each file the agent
// creates, renames or deletes beside the history.
void refuse_link_at(const std::filesystem::path& file);

// Whether a folder (not a link to one) lies at `path`.
bool is_folder(const std::filesystem::path& path) noexcept;

// Moves what lies at `path` out of the way, to its name followed by ".unreadable", replacing a
// file there: a file of ours that no reader accepts (the user may still read it), or a folder
// where a file of ours belongs. False when it stays (another program holds it, or either name is
// a link).
bool move_aside(const std::filesystem::path& path) noexcept;

// `path` followed by `suffix`: the files beside a database are named so ("-wal", ".salvage").
std::filesystem::path with_suffix(const std::filesystem::path& path, const wchar_t* suffix);

// A database file and those SQLite keeps beside it: a rollback journal while the schema is
// created or the log mode set, the log and its index after.
inline constexpr const wchar_t* database_file_suffixes[] = {L"", L"-journal", L"-wal", L"-shm"};

// Deletes the files of a database that is no longer wanted; one that cannot be deleted stays,
// and the first such failure is returned (none when every file is gone).
std::error_code remove_database_files(const std::filesystem::path& database) noexcept;

// `path` in UTF-8, as SQLite takes file names.
std::string sqlite_file_name(const std::filesystem::path& path);

// The folders a store holds open while it uses `folder` (see PinnedFolderChain): those from
// just below the local application-data folder down to `folder`, outermost first, which are
// the user's to change; just `folder` when it lies elsewhere or no LOCALAPPDATA is set.
std::vector<std::filesystem::path> folders_to_pin(const std::filesystem::path& folder);

}  // namespace vantrel
