// Reading and writing the frames of both agent pipes.
#include "agent/host/ipc_frame.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <stdexcept>

namespace vantrel {
namespace {

constexpr std::size_t length_prefix_size = 4;
// A payload's first storage: it then grows with the bytes that arrived, never with the
// length the peer announced. The pipes' buffers are as large, so one read rarely brings more.
constexpr std::size_t first_payload_storage = 65536;

bool is_valid_payload_size(std::size_t size) {
    return size >= 1 && size <= ipc_frame_max_payload;
}

[[noreturn]] void throw_no_progress() {
    throw std::runtime_error("Named pipe frame ended without progress");
}

void read_exactly(ByteStream& stream, char* buffer, std::size_t size) {
    std::size_t done = 0;
    while (done < size) {
        const std::size_t got = stream.read_some(buffer + done, size - done);
        if (got == 0) {
            throw_no_progress();
        }
        done += got;
    }
}

}  // namespace

std::string read_frame(ByteStream& stream) {
    std::array<char, length_prefix_size> prefix{};
    read_exactly(stream, prefix.data(), prefix.size());
    std::uint32_t length = 0;
    for (std::size_t i = 0; i < prefix.size(); ++i) {
        length |= static_cast<std::uint32_t>(static_cast<unsigned char>(prefix[i])) << (8 * i);
    }
    if (!is_valid_payload_size(length)) {
        throw std::invalid_argument("Invalid IPC frame length");
    }
    std::string payload;
    for (std::size_t received = 0; received < length;) {
        if (received == payload.size()) {
            // Doubling keeps the copies few; the storage stays within twice what arrived.
            payload.resize(std::min<std::size_t>(length, std::max(2 * received, first_payload_storage)));
        }
        const std::size_t got = stream.read_some(payload.data() + received, payload.size() - received);
        if (got == 0) {
            throw_no_progress();
        }
        received += got;
    }
    return payload;
}

void write_frame(ByteStream& stream, std::string_view payload) {
    if (!is_valid_payload_size(payload.size())) {
        throw std::invalid_argument("IPC payload must be between 1 byte and 16 MiB");
    }
    std::array<char, length_prefix_size> prefix{};
    for (std::size_t i = 0; i < prefix.size(); ++i) {
        prefix[i] = static_cast<char>((payload.size() >> (8 * i)) & 0xFF);
    }
    write_pipe_bytes(stream, std::string_view(prefix.data(), prefix.size()));
    write_pipe_bytes(stream, payload);
}

void write_pipe_bytes(ByteStream& stream, std::string_view bytes) {
    while (!bytes.empty()) {
        const std::size_t written = stream.write_some(bytes.data(), bytes.size());
        if (written == 0) {
            throw std::runtime_error("WriteFile completed without progress");
        }
        bytes.remove_prefix(written);
    }
}

}  // namespace vantrel
