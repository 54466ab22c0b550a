// Derives the key of a block filter from its policy, image and layer, so that the same
// policy, image and layer always name the same filter, across sessions and restarts.
#pragma once

#include <string_view>

#include <windows.h>

namespace vantrel {

// `policy_id` is hashed byte by byte, `image_path` one UTF-16 unit at a time. The result
// carries the version (5) and variant bits of a name-based GUID.
GUID wfp_filter_key(std::string_view policy_id, std::wstring_view image_path, const GUID& layer) noexcept;

}  // namespace vantrel
