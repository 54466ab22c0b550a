// Whether this process runs with an administrator's full rights, which tracing the
// kernel's network events and managing the service require.
#pragma once

namespace vantrel {

// True only when the process token can be read and says it is elevated; any failure to
// find out counts as not elevated.
bool is_elevated() noexcept;

}  // namespace vantrel
