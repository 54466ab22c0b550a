#include "agent/identity/canonical_path.h"

#include <cstdint>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <span>
#include <vector>

#include <windows.h>

#include <winioctl.h>

#include "agent/identity/lexical_path.h"
#include "base/unique_handle.h"

namespace vantrel {
namespace {

// Windows follows at most this many links in one name.
constexpr int max_links = 63;

constexpr DWORD symbolic_link_relative = 1;  // SYMLINK_FLAG_RELATIVE

bool starts_with_ignoring_case(std::wstring_view text, std::wstring_view lowered_prefix) {
    return text.size() >= lowered_prefix.size() &&
           lower_ascii_letters(text.substr(0, lowered_prefix.size())) == lowered_prefix;
}

bool is_drive_letter(wchar_t unit) {
    return (unit >= L'a' && unit <= L'z') || (unit >= L'A' && unit <= L'Z');
}

// The root a walk can start from: a drive ("C:\", also written "\\?\C:\") or a volume
// ("\\?\Volume{...}\"); absent for a share, a device and anything else.
std::optional<std::wstring> walkable_root(std::wstring_view root) {
    std::wstring_view drive = root;
    if (starts_with_ignoring_case(root, L"\\\\?\\")) {
        drive.remove_prefix(4);
        if (starts_with_ignoring_case(drive, L"volume{") && drive.ends_with(L"}\\")) {
            return std::wstring(root);
        }
    }
    if (drive.size() == 3 && is_drive_letter(drive[0]) && drive[1] == L':' && drive[2] == L'\\') {
        return std::wstring(drive);
    }
    return std::nullopt;
}

// Where `link`, found in the folder `folder` below `root`, leads, as a path to walk on;
// absent when it names no drive or volume ("\??\UNC\...", a device).
std::optional<NormalizedPath> link_destination(const std::wstring& root, std::span<const std::wstring> folder,
                                               const PathEntry& link) {
    if (link.relative) {
        // Resolved against the link's own folder (or drive, with a leading "\"); ".." never
        // climbs above the drive.
        const std::wstring base = link.target.starts_with(L'\\') ? root : NormalizedPath::join(root, folder) + L'\\';
        return NormalizedPath::parse(base + link.target);
    }
    if (!link.target.starts_with(L"\\??\\")) {
        return std::nullopt;
    }
    return NormalizedPath::parse(L"\\\\?\\" + link.target.substr(4));
}

template <typename Value>
bool read_at(const void* data, std::size_t size, std::size_t offset, Value& value) {
    if (offset + sizeof(Value) > size) {
        return false;
    }
    std::memcpy(&value, static_cast<const std::byte*>(data) + offset, sizeof(Value));
    return true;
}

// Whether each drive is a local one, as GetDriveTypeW said at most a second ago. Windows
// answers from the process's device map at once, but Wine asks its mount manager (about
// half a millisecond), and the application key of every process and connection resolves
// a path. A drive mapped anew is therefore seen within a second. Any thread may ask.
class DriveTypes {
public:
    bool is_local(const std::wstring& root) {
        const ULONGLONG now = GetTickCount64();
        {
            const std::lock_guard lock(mutex_);
            const auto known = answers_.find(root);
            if (known != answers_.end() && now - known->second.asked_ms < answer_lifetime_ms) {
                return known->second.local;
            }
        }
        bool local = false;
        switch (GetDriveTypeW(root.c_str())) {
        case DRIVE_FIXED:
        case DRIVE_REMOVABLE:
        case DRIVE_CDROM:
        case DRIVE_RAMDISK: local = true; break;
        default: break;  // a network drive or one that stands for a share, or no drive
        }
        const std::lock_guard lock(mutex_);
        answers_.insert_or_assign(root, Answer{local, now});
        return local;
    }

private:
    static constexpr ULONGLONG answer_lifetime_ms = 1000;

    struct Answer {
        bool local;
        ULONGLONG asked_ms;  // GetTickCount64 when GetDriveTypeW answered
    };
    std::mutex mutex_;
    std::map<std::wstring, Answer> answers_;  // guarded by mutex_; a few drives at most
};

DriveTypes& drive_types() {
    static DriveTypes* const types = new DriveTypes;  // never destroyed: threads may resolve while the process exits
    return *types;
}

// The file system as the walk asks it: an entry's own attributes (a link's, not what it
// leads to), a link's reparse data, and the final path of the entry the walk ends on,
// opened without following it.
class SystemPathProbe final : public PathProbe {
public:
    bool is_local_root(const std::wstring& root) override { return drive_types().is_local(root); }

    PathEntry inspect(const std::wstring& path) override {
        const DWORD attributes = GetFileAttributesW(path.c_str());
        if (attributes == INVALID_FILE_ATTRIBUTES) {
            return PathEntry::of(PathEntry::Kind::missing);  // what cannot be looked at ends the walk
        }
        if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0) {
            return PathEntry::of(PathEntry::Kind::plain);
        }
        const UniqueFileHandle link = open_entry(path);
        std::vector<std::byte> data(MAXIMUM_REPARSE_DATA_BUFFER_SIZE);
        DWORD returned = 0;
        if (!link || !DeviceIoControl(link.get(), FSCTL_GET_REPARSE_POINT, nullptr, 0, data.data(),
                                      static_cast<DWORD>(data.size()), &returned, nullptr)) {
            return PathEntry::of(PathEntry::Kind::unknown_link);  // Wine keeps no reparse data
        }
        return link_from_reparse_data(data.data(), returned);
    }

    std::optional<std::wstring> final_path(const std::wstring& path) override {
        const UniqueFileHandle entry = open_entry(path);
        FILE_ATTRIBUTE_TAG_INFO information{};
        if (!entry ||
            !GetFileInformationByHandleEx(entry.get(), FileAttributeTagInfo, &information, sizeof(information)) ||
            (information.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 || became_link(path)) {
            return std::nullopt;
        }
        std::vector<wchar_t> buffer(MAX_PATH + 1);
        for (;;) {
            const DWORD length = GetFinalPathNameByHandleW(
                entry.get(), buffer.data(), static_cast<DWORD>(buffer.size()), FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
            if (length == 0) {
                return std::nullopt;
            }
            if (length < buffer.size()) {
                std::wstring final_path = path_without_extended_prefix(std::wstring_view(buffer.data(), length));
                return final_path.empty() ? std::nullopt : std::optional(std::move(final_path));
            }
            buffer.resize(length);  // the needed size, terminating null included
        }
    }

private:
    // The entry itself, never what a link leads to; folders too (backup semantics).
    static UniqueFileHandle open_entry(const std::wstring& path) {
        return UniqueFileHandle(
            CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                        nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    }

    // Whether the entry at `path` is a link by now. Wine follows links even when asked to
    // open the link itself, but the attributes of the path tell; a drive's root, which Wine
    // keeps as a link of its own, is no link of the path.
    static bool became_link(const std::wstring& path) {
        if (walkable_root(path)) {
            return false;
        }
        const DWORD attributes = GetFileAttributesW(path.c_str());
        return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
    }
};

}  // namespace

PathEntry link_from_reparse_data(const void* data, std::size_t size) {
    // REPARSE_DATA_BUFFER: the tag, the data length and a reserved word, then for a
    // junction four name words (offsets and lengths in bytes into the name buffer) and the
    // names; a symbolic link has a flags value between the words and the names.
    DWORD tag = 0;
    if (!read_at(data, size, 0, tag)) {
        return PathEntry::of(PathEntry::Kind::unknown_link);
    }
    if (!IsReparseTagNameSurrogate(tag)) {
        return PathEntry::of(PathEntry::Kind::plain);
    }
    std::size_t names = 0;
    DWORD flags = 0;
    if (tag == IO_REPARSE_TAG_MOUNT_POINT) {
        names = 16;
    } else if (tag == IO_REPARSE_TAG_SYMLINK && read_at(data, size, 16, flags)) {
        names = 20;
    } else {
        return PathEntry::of(PathEntry::Kind::unknown_link);
    }
    WORD offset = 0;
    WORD length = 0;
    if (!read_at(data, size, 8, offset) || !read_at(data, size, 10, length) || length == 0 ||
        length % sizeof(wchar_t) != 0 || names + offset + length > size) {
        return PathEntry::of(PathEntry::Kind::unknown_link);
    }
    PathEntry link{PathEntry::Kind::link, std::wstring(length / sizeof(wchar_t), L'\0')};
    std::memcpy(link.target.data(), static_cast<const std::byte*>(data) + names + offset, length);
    link.relative = tag == IO_REPARSE_TAG_SYMLINK && (flags & symbolic_link_relative) != 0;
    return link;
}

ResolvedPath resolve_local_path(std::wstring_view path, PathProbe& probe) {
    // Win32 itself collapses "." and ".." before the file system sees a path, so the
    // normalised elements are the ones to walk.
    const NormalizedPath normal = NormalizedPath::parse(path);
    const ResolvedPath off_local{PathReach::off_local_drives, normal.text()};
    std::optional<std::wstring> root = walkable_root(normal.root);
    if (!root || !probe.is_local_root(*root)) {
        return off_local;
    }
    std::vector<std::wstring> found;  // below the root, each found plain
    std::deque<std::wstring> ahead(normal.elements.begin(), normal.elements.end());
    int links = 0;
    while (!ahead.empty()) {
        found.push_back(ahead.front());
        const PathEntry entry = probe.inspect(NormalizedPath::join(*root, found));
        if (entry.kind == PathEntry::Kind::plain) {
            ahead.pop_front();
            continue;
        }
        found.pop_back();
        if (entry.kind == PathEntry::Kind::missing) {
            break;
        }
        ahead.pop_front();
        const std::optional<NormalizedPath> destination = entry.kind == PathEntry::Kind::link && ++links <= max_links
                                                              ? link_destination(*root, found, entry)
                                                              : std::nullopt;
        root = destination ? walkable_root(destination->root) : std::nullopt;
        if (!root || !probe.is_local_root(*root)) {
            return off_local;
        }
        found.clear();
        ahead.insert(ahead.begin(), destination->elements.begin(), destination->elements.end());
    }
    const std::optional<std::wstring> final_path = probe.final_path(NormalizedPath::join(*root, found));
    if (!final_path) {
        return {PathReach::unreadable, normal.text()};
    }
    // What was found plain on a local drive has a final path there; anything else means
    // the file system changed under the walk.
    const std::optional<std::wstring> final_root = walkable_root(NormalizedPath::parse(*final_path).root);
    if (!final_root || !probe.is_local_root(*final_root)) {
        return off_local;
    }
    const std::vector<std::wstring> missing(ahead.begin(), ahead.end());
    return {PathReach::resolved, NormalizedPath::join(*final_path, missing)};
}

ResolvedPath resolve_local_path(std::wstring_view path) {
    SystemPathProbe probe;
    return resolve_local_path(path, probe);
}

std::optional<std::wstring> weakly_canonical_path(std::wstring_view path) {
    ResolvedPath resolved = resolve_local_path(path);
    if (resolved.reach == PathReach::unreadable || resolved.path.empty()) {
        return std::nullopt;
    }
    return std::move(resolved.path);
}

}  // namespace vantrel
