#include "support/loopback_connection.h"

#include <ws2tcpip.h>

#include <stdexcept>

namespace vantrel::testing {
namespace {

std::uint16_t bound_port(SOCKET socket) {
    sockaddr_in address{};
    int length = sizeof address;
    if (getsockname(socket, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        throw std::runtime_error("getsockname failed");
    }
    return ntohs(address.sin_port);
}

// Sockets are inheritable by default: a program the test starts would hold the
// connection open after the test closed it.
SOCKET not_inherited(SOCKET socket) {
    if (socket != INVALID_SOCKET) {
        SetHandleInformation(reinterpret_cast<HANDLE>(socket), HANDLE_FLAG_INHERIT, 0);
    }
    return socket;
}

}  // namespace

LoopbackConnection::LoopbackConnection() {
    WSADATA data{};
    if (WSAStartup(MAKEWORD(2, 2), &data) != 0) {
        throw std::runtime_error("WSAStartup failed");
    }
    winsock_started_ = true;
    try {
        listener_ = not_inherited(socket(AF_INET, SOCK_STREAM, IPPROTO_TCP));
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (listener_ == INVALID_SOCKET ||
            bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || listen(listener_, 1) != 0) {
            throw std::runtime_error("listening on the loopback interface failed");
        }
        server_port_ = bound_port(listener_);
        address.sin_port = htons(server_port_);
        client_ = not_inherited(socket(AF_INET, SOCK_STREAM, IPPROTO_TCP));
        if (client_ == INVALID_SOCKET || connect(client_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
            throw std::runtime_error("connecting over the loopback interface failed");
        }
        client_port_ = bound_port(client_);
        server_ = not_inherited(accept(listener_, nullptr, nullptr));
        if (server_ == INVALID_SOCKET) {
            throw std::runtime_error("accepting over the loopback interface failed");
        }
    } catch (...) {
        close();
        throw;
    }
}

LoopbackConnection::~LoopbackConnection() {
    close();
}

void LoopbackConnection::reset() noexcept {
    const linger abort_at_close{1, 0};
    for (const SOCKET socket : {client_, server_}) {
        if (socket != INVALID_SOCKET) {
            setsockopt(socket, SOL_SOCKET, SO_LINGER, reinterpret_cast<const char*>(&abort_at_close),
                       sizeof abort_at_close);
        }
    }
    close();
}

void LoopbackConnection::close() noexcept {
    for (SOCKET* socket : {&server_, &client_, &listener_}) {
        if (*socket != INVALID_SOCKET) {
            closesocket(*socket);
            *socket = INVALID_SOCKET;
        }
    }
    if (winsock_started_) {
        WSACleanup();
        winsock_started_ = false;
    }
}

}  // namespace vantrel::testing
