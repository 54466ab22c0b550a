// The seam through which policy validation learns what file an image path names.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace vantrel {

// Resolves an absolute image path on a local drive to the form the file system gives it,
// so that spellings of one file (letter case, short names, links, "." and "..") become one
// path. Implementations keep no state, so one instance may serve any thread.
class ImagePathResolver {
public:
    virtual ~ImagePathResolver() = default;

    // The final path of the file, or of its longest existing leading folder followed by
    // the elements that do not exist; the lexically normal form of `path` when neither can
    // be read. Never in the "\\?\" form. Absent when the path leads off the local drives
    // (through a link to a share, say): then nothing off them was opened.
    virtual std::optional<std::wstring> resolve(std::wstring_view path) const = 0;
};

// Walks the path through the file system (`resolve_local_path`), looking at every link's
// target before it follows it.
class SystemImagePathResolver final : public ImagePathResolver {
public:
    std::optional<std::wstring> resolve(std::wstring_view path) const override;
};

// The one instance of the file system's resolution, for coordinators outside tests.
const ImagePathResolver& system_image_path_resolver();

}  // namespace vantrel
