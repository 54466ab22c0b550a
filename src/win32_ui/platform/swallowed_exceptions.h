// The count of exceptions that window procedures and other OS callbacks of the UI swallowed,
// so that tests can assert that none was thrown.
#pragma once

#include <cstdint>

namespace win32_ui::platform {

// Called from the catch-all of a noexcept boundary (window and subclass procedures).
void count_swallowed_exception() noexcept;
// Since the process started; any thread.
std::uint64_t swallowed_exception_count() noexcept;

}  // namespace win32_ui::platform
