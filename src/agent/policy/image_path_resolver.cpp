#include "agent/policy/image_path_resolver.h"

#include "agent/identity/canonical_path.h"

namespace vantrel {

std::optional<std::wstring> SystemImagePathResolver::resolve(std::wstring_view path) const {
    ResolvedPath resolved = resolve_local_path(path);
    if (resolved.reach == PathReach::off_local_drives) {
        return std::nullopt;
    }
    return std::move(resolved.path);  // an unreadable path keeps its lexically normal form
}

const ImagePathResolver& system_image_path_resolver() {
    static const SystemImagePathResolver resolver;
    return resolver;
}

}  // namespace vantrel
