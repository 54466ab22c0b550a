// The frames both agent pipes carry, in both directions: a 32-bit little-endian payload
// length from 1 to 16 MiB followed by that many bytes of UTF-8 JSON.
#pragma once

#include <chrono>
#include <cstddef>
#include <string>
#include <string_view>

namespace vantrel {

inline constexpr std::size_t ipc_frame_max_payload = 16777216;  // 16 MiB

// One connected byte stream in both directions: the server end of a pipe instance, or a
// scripted stream in tests. A transfer that fails throws; one that returns 0 made no
// progress. Used by one thread at a time.
//
// A stream may limit how long the other side can keep its transfers waiting: the protocol
// says, before each step, how much time that step may take.
class ByteStream {
public:
    virtual ~ByteStream() = default;

    // Reads at most `size` bytes into `buffer` and returns how many arrived.
    virtual std::size_t read_some(char* buffer, std::size_t size) = 0;
    // Writes at most `size` bytes from `data` and returns how many went out.
    virtual std::size_t write_some(const char* data, std::size_t size) = 0;
    // Every transfer from now on must be done within `limit` of this call; a stream that
    // waits for nobody (a scripted one) has nothing to limit.
    virtual void limit_time(std::chrono::milliseconds limit) { static_cast<void>(limit); }
};

// Reads one whole frame and returns its payload. A length out of range throws
// std::invalid_argument before any of the payload is read, so the stream is given up
// rather than resynchronised. The payload's storage grows with the bytes that arrive (at
// most twice as many, and at least 64 KiB), not with the length announced: a peer that
// announces 16 MiB and sends nothing makes the reader hold 64 KiB.
std::string read_frame(ByteStream& stream);

// Writes `payload` as one frame: the length, then the payload, each written in full.
void write_frame(ByteStream& stream, std::string_view payload);

// Writes all of `bytes`, however many calls the stream needs.
void write_pipe_bytes(ByteStream& stream, std::string_view bytes);

}  // namespace vantrel
