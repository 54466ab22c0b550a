// The live records of a busy machine, for the benchmarks of the pipe protocol's two sides
// (the agent writing a delta, the desktop decoding it).
#pragma once

#include <cstddef>
#include <optional>
#include <string>

#include "agent/collection/collector_snapshot.h"
#include "agent/collection/remote_name_lookup.h"

namespace vantrel::testing {

// Flows as a busy machine holds them: long image-path keys, IPv4 and IPv6, two visited
// domains each, half of them closed, in 64 applications with a session, a bucket and a
// total each.
CollectorSnapshot busy_snapshot(std::size_t flows);

// Names for a third of the remote endpoints, answered from a table as a resolver's cache would.
class CachedNames : public RemoteNameLookup {
public:
    std::optional<std::wstring> lookup(const Endpoint& remote) override;

private:
    std::wstring name_ = L"server-12.frontend.example.net";
};

}  // namespace vantrel::testing
