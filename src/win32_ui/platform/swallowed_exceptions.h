// The count of exceptions that window procedures and other OS callbacks of the UI swallowed,
// so that tests can assert that none was thrown: one count with the views' own.
#pragma once

#include "win32_ui/modern/swallowed_exceptions.h"

namespace win32_ui::platform {

// Window and subclass procedures count at their noexcept catch-alls, and the views count too.
using modern::count_swallowed_exception;
using modern::swallowed_exception_count;

}  // namespace win32_ui::platform
