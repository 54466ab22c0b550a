#include "agent/policy/image_path_resolver.h"

#include "agent/identity/canonical_path.h"
#include "agent/identity/lexical_path.h"

namespace vantrel {

std::wstring SystemImagePathResolver::resolve(std::wstring_view path) const {
    if (std::optional<std::wstring> resolved = weakly_canonical_path(path)) {
        return std::move(*resolved);
    }
    return lexically_normal_path(path);
}

const ImagePathResolver& system_image_path_resolver() {
    static const SystemImagePathResolver resolver;
    return resolver;
}

}  // namespace vantrel
