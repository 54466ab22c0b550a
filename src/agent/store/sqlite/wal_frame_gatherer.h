// The rules by which the writer's log writes are held back and joined, apart from SQLite's file layer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace vantrel {

// Where gathered log bytes finally go: the log file as SQLite's own file layer opened it.
class LogFileWriter {
public:
    virtual ~LogFileWriter() = default;
    // Writes `bytes` at `offset`; returns an SQLite result code.
    virtual int write(std::span<const std::byte> bytes, std::int64_t offset) noexcept = 0;
};

// Joins the writes SQLite makes to a write-ahead log so that a commit reaches the file in one
// write call instead of two per frame (its 24-byte header, then its page): under Wine every
// write call is a round trip to the server.
//
// SQLite publishes a commit to other connections right after the write of the commit frame's
// page returns, through a call that cannot fail, so no byte of a commit is still held when that
// write returns, and a failure to write it is that write's result. Frame headers without the
// commit mark are held, and so is a commit header that follows held bytes; whatever follows
// held bytes at their end is added to them; the write after a held commit header writes all
// held bytes out in that call. Any other write first writes the held bytes out, and its own
// bytes then go straight through. Held bytes that fail to be written are dropped: they belong
// to a transaction SQLite now rolls back, and written later they could complete a commit
// SQLite reported as failed. When memory for holding runs out, bytes go straight through.
//
// Owned by one log file; used on the thread that holds its connection's lock.
class WalFrameGatherer {
public:
    static constexpr std::size_t frame_header_bytes = 24;
    static constexpr std::size_t default_held_byte_limit = 4 * 1024 * 1024;

    explicit WalFrameGatherer(LogFileWriter& file, std::size_t held_byte_limit = default_held_byte_limit);

    // SQLite's write of `bytes` at `offset`; returns the result SQLite is to see.
    int write(std::span<const std::byte> bytes, std::int64_t offset) noexcept;
    // Writes the held bytes out, for a call that must see the file as SQLite wrote it.
    int flush() noexcept;

private:
    bool follows_held(std::int64_t offset) const noexcept;
    bool hold(std::span<const std::byte> bytes) noexcept;  // false when memory runs out

    LogFileWriter& file_;  // not owned
    std::size_t held_byte_limit_;
    std::vector<std::byte> held_;
    std::int64_t held_offset_ = 0;  // of held_'s first byte in the file
    bool commit_held_ = false;      // held_ ends with a commit frame's header
};

}  // namespace vantrel
