#include "agent/identity/canonical_path.h"

#include <span>
#include <vector>

#include <windows.h>

#include "agent/identity/lexical_path.h"
#include "base/unique_handle.h"

namespace vantrel {
namespace {

enum class FinalPathOutcome { resolved, missing, failed };

// The final path of an existing file or folder; `missing` when it cannot be opened.
FinalPathOutcome final_path_of(const std::wstring& path, std::wstring& final_path) {
    // Attributes access and backup semantics open folders too, without needing read rights.
    const UniqueFileHandle file(CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES,
                                            FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                            OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    if (!file) {
        return FinalPathOutcome::missing;
    }
    std::vector<wchar_t> buffer(MAX_PATH + 1);
    for (;;) {
        const DWORD length = GetFinalPathNameByHandleW(file.get(), buffer.data(), static_cast<DWORD>(buffer.size()),
                                                       FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
        if (length == 0) {
            return FinalPathOutcome::failed;
        }
        if (length < buffer.size()) {
            final_path = path_without_extended_prefix(std::wstring_view(buffer.data(), length));
            return final_path.empty() ? FinalPathOutcome::failed : FinalPathOutcome::resolved;
        }
        buffer.resize(length);  // the needed size, terminating null included
    }
}

}  // namespace

std::optional<std::wstring> weakly_canonical_path(std::wstring_view path) {
    // Win32 itself collapses "." and ".." before the file system sees a path, so the
    // normalised elements are the ones to probe.
    const NormalizedPath normal = NormalizedPath::parse(path);
    const std::span<const std::wstring> elements(normal.elements);
    for (std::size_t existing = elements.size() + 1; existing-- > 0;) {
        if (existing == 0 && normal.root.empty()) {
            break;
        }
        std::wstring final_path;
        switch (final_path_of(NormalizedPath::join(normal.root, elements.first(existing)), final_path)) {
        case FinalPathOutcome::resolved: return NormalizedPath::join(final_path, elements.subspan(existing));
        case FinalPathOutcome::failed: return std::nullopt;
        case FinalPathOutcome::missing: break;
        }
    }
    std::wstring text = normal.text();
    if (text.empty()) {
        return std::nullopt;
    }
    return text;
}

}  // namespace vantrel
