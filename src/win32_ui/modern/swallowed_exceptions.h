// The count of exceptions that the UI swallowed instead of passing them on (the views' own and
// those of the window procedures and other OS callbacks), so that tests and diagnostics can
// tell that none was thrown.
#pragma once

#include <cstdint>

namespace win32_ui::modern {

// Called from a catch-all that lets nothing through.
void count_swallowed_exception() noexcept;
// Since the process started; any thread.
std::uint64_t swallowed_exception_count() noexcept;

}  // namespace win32_ui::modern
