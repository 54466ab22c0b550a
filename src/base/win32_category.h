// The error category of Win32 codes. Free of any system header, so code that also builds
// natively (the UTF module) can report in it.
#pragma once

#include <system_error>

namespace vantrel {

// Words each code as `system_message` does: the system's text in the user's language and
// in UTF-8. The C++ library's own category asks for the text in the ANSI code page, which
// is not UTF-8 on most non-English systems, and the wire and the window carry UTF-8 only.
// Codes compare with the standard conditions as the system category's do. Immutable.
const std::error_category& win32_category() noexcept;

}  // namespace vantrel
