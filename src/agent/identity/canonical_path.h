// Canonical forms of file paths resolved through the file system, without ever leaving
// the local drives.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace vantrel {

// What the file system tells of one entry when asked without following it.
struct PathEntry {
    enum class Kind {
        missing,
        plain,         // a file or folder that is no link
        link,          // a junction or symbolic link, whose target is `target`
        unknown_link,  // a link whose target cannot be read or is of a kind not followed
    };
    Kind kind = Kind::missing;
    std::wstring target;    // a link's target as stored: "\??\C:\x", "\??\UNC\server\share", "..\x"
    bool relative = false;  // the target is relative to the link's folder (or, with a leading "\", its drive)

    static PathEntry of(Kind kind) {
        PathEntry entry;
        entry.kind = kind;
        return entry;
    }
};

// The file-system calls of one resolution, so that its walk runs against staged links in
// tests. A probe serves one resolution on one thread.
class PathProbe {
public:
    virtual ~PathProbe() = default;

    // Whether `root` ("C:\", "\\?\Volume{...}\") is a drive of this machine rather than a
    // network drive, a drive that stands for a share, or no drive at all. Opens nothing
    // on the drive.
    virtual bool is_local_root(const std::wstring& root) = 0;
    // The entry `path`, whose every folder was found plain, asked without following it.
    virtual PathEntry inspect(const std::wstring& path) = 0;
    // The final path the system gives for `path` (a local root, or an entry found plain),
    // in its ordinary form; absent when it cannot be read or `path` has become a link.
    virtual std::optional<std::wstring> final_path(const std::wstring& path) = 0;
};

enum class PathReach {
    resolved,          // the path is the weakly canonical form
    off_local_drives,  // the path, or a link on the way, leads off the local drives or where
                       // it cannot be told; nothing there was opened
    unreadable,        // a final path could not be read
};

struct ResolvedPath {
    PathReach reach = PathReach::unreadable;
    std::wstring path;  // resolved: the weakly canonical form; otherwise the lexically normal one
};

// The weakly canonical form of `path`: its longest leading part that exists, resolved to
// the final path the file system gives for it (links followed, letter case and short names
// as stored, drive-letter form), followed by the elements that do not exist, the whole
// lexically normalised. Each element is looked at before it is opened and each link's
// target before it is followed, so the resolution never reaches a share, a device or a
// drive that stands for one: a path on no local drive, or one that leads through a link
// to such a place or to one that cannot be read (Wine keeps no link targets), is
// `off_local_drives`. At most 63 links are followed.
ResolvedPath resolve_local_path(std::wstring_view path, PathProbe& probe);
ResolvedPath resolve_local_path(std::wstring_view path);  // through the file system

// `resolve_local_path` for callers that take what they can get: the resolved form, the
// lexically normal one when the path leads off the local drives, and nothing when the
// path is empty or a final path cannot be read.
std::optional<std::wstring> weakly_canonical_path(std::wstring_view path);

// The link a reparse point's data (FSCTL_GET_REPARSE_POINT) describes: a junction or
// symbolic link with its target, or `unknown_link` for any other link kind and for data
// that does not hold together. Data of a tag that is no link at all (deduplicated or
// placeholder files) is `plain`.
PathEntry link_from_reparse_data(const void* data, std::size_t size);

}  // namespace vantrel
