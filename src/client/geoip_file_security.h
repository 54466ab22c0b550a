// Whether a GeoIP database or its folder is safe to parse: a file any local user can plant
// or change would be read by every user's desktop, so only files that nobody but the
// system's own principals and the running user can change are taken.
#pragma once

#include <windows.h>

namespace vantrel::geoip {

// True when the descriptor's owner is LocalSystem, Administrators, TrustedInstaller or
// `user`, and no entry of its DACL lets anyone else change the object: an allow entry
// granting write or append data (add file or subfolder), delete child, delete, write DAC or
// owner, generic write or generic all to another SID, or to a SID the entry does not name
// plainly. Inherit-only entries (they bind only future children) and deny entries are
// passed over. A missing or null DACL, which lets everyone in, is refused. `user` may be
// null when the running user is unknown. Reads the descriptor only; safe on any thread.
bool only_trusted_may_change(PSECURITY_DESCRIPTOR descriptor, PSID user) noexcept;

}  // namespace vantrel::geoip
