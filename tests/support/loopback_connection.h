// A TCP connection over the loopback interface that a test holds open, so the system's
// connection tables have a known row.
#pragma once

#include <winsock2.h>

#include <cstdint>

namespace vantrel::testing {

// Listens on 127.0.0.1 at a port the system picks, connects to it and accepts; closes
// all three sockets when destroyed. Throws std::runtime_error when any step fails.
class LoopbackConnection {
public:
    LoopbackConnection();
    ~LoopbackConnection();

    LoopbackConnection(const LoopbackConnection&) = delete;
    LoopbackConnection& operator=(const LoopbackConnection&) = delete;

    std::uint16_t server_port() const noexcept { return server_port_; }  // host order
    std::uint16_t client_port() const noexcept { return client_port_; }

    // Closes the connection with a reset, as a program that aborts it does: neither side
    // then waits in TIME_WAIT, so both leave the system's TCP table at once.
    void reset() noexcept;

private:
    void close() noexcept;

    bool winsock_started_ = false;
    SOCKET listener_ = INVALID_SOCKET;
    SOCKET client_ = INVALID_SOCKET;
    SOCKET server_ = INVALID_SOCKET;
    std::uint16_t server_port_ = 0;
    std::uint16_t client_port_ = 0;
};

}  // namespace vantrel::testing
