// The native builds' Win32 error category: no system message tables exist there, so the
// codes are worded by the C++ library, which is all the native tests compare.
#include "base/win32_category.h"

namespace vantrel {

const std::error_category& win32_category() noexcept {
    return std::system_category();
}

}  // namespace vantrel
