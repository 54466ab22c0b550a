// Runs the real collector runtime for two seconds while holding a loopback TCP connection
// open, and prints what it saw, for the test that checks the runtime on this machine:
//   vantrel_collector_probe
// Prints one JSON object: "probe" (this process, the held connection's ports, the owner
// the system's table gives its client side, the time of the print) and "snapshot" (the
// runtime's snapshot as the monitor pipe sends it).
#include <winsock2.h>  // before windows.h, which the runtime brings in

#include <cstdint>
#include <exception>
#include <iostream>
#include <stdexcept>

#include "agent/collection/collector_runtime.h"
#include "agent/host/protocol_messages.h"
#include "support/loopback_connection.h"

namespace {

using namespace vantrel;

constexpr std::int64_t run_seconds = 2;

// The owner the system's TCP table names for the client side of the held connection;
// the runtime's calibration attributes the connection to the same one.
std::uint32_t table_owner(const testing::LoopbackConnection& connection) {
    for (const ConnectionRow& row : system_connection_table_reader().read_all()) {
        if (row.protocol == protocol_tcp && row.connected && row.local.port == connection.client_port() &&
            row.remote.port == connection.server_port()) {
            return row.owning_pid;
        }
    }
    throw std::runtime_error("The held connection is not in the TCP table");
}

}  // namespace

int main() {
    try {
        const testing::LoopbackConnection connection;
        const std::uint32_t owner = table_owner(connection);
        CollectorRuntime runtime(8192);
        const CollectorSnapshot snapshot = runtime.run_for(run_seconds);

        std::cout << "{\"probe\":{\"pid\":" << GetCurrentProcessId() << ",\"serverPort\":" << connection.server_port()
                  << ",\"clientPort\":" << connection.client_port() << ",\"tableOwnerPid\":" << owner
                  << ",\"nowUtc100ns\":" << TimeBase::capture().utc_100ns
                  << "},\"snapshot\":" << write_snapshot(snapshot, 1, {}, nullptr) << "}\n";
        return 0;
    } catch (const std::exception& error) {
        std::cerr << "vantrel_collector_probe: " << error.what() << '\n';
        return 1;
    }
}
