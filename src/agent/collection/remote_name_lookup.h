// The question a writer of live flows asks about a remote address: its host name, if
// one is already known.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "agent/collection/network_event.h"

namespace vantrel {

// One reverse lookup of an address in the system's resolver; blocks for as long as the
// resolver takes. Nothing when the address has no name.
using ReverseNameFunction = std::function<std::optional<std::wstring>(const Endpoint&)>;

// The host names already resolved for remote addresses, as a flow writer asks for them.
// Implemented by whoever resolves names; the writers call it on their own thread, once per
// flow written, and never keep the pointer beyond one message.
class RemoteNameLookup {
public:
    virtual ~RemoteNameLookup() = default;
    // The cached name of `remote`, or nothing; a miss may queue the address for
    // resolution, but must not wait for it.
    virtual std::optional<std::wstring> lookup(const Endpoint& remote) = 0;
};

}  // namespace vantrel
