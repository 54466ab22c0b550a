// The text that names an application everywhere: flows, sessions, totals, stored
// history and block policies. Stored and compared byte for byte, so its forms and
// the normalisation of paths inside it must never change.
#pragma once

#include <string>
#include <string_view>

#include "agent/identity/process_identity.h"

namespace vantrel {

// Compared ordinally and case-sensitively. Forms: "system:unowned-network",
// "system:kernel", "package:" + family name, "file:" + normalised image path,
// "process:" + pid + ":" + creation time, "unknown-process:" + pid, and the
// provisional "process:" + pid + ":unknown-start" that event decoders give.
using ApplicationKey = std::wstring;

// The key of a process's application: the first form the identity has values for.
ApplicationKey make_application_key(const ProcessIdentity& identity);

// The path text inside "file:" keys: the weakly canonical form (the path unchanged
// when that cannot be made) with only "A" to "Z" lowered.
std::wstring normalize_key_path(std::wstring_view path);

}  // namespace vantrel
