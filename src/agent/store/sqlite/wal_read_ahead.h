// The rules by which a checkpoint's reads of a write-ahead log are served from one read of it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace vantrel {

// Where the log is read from: the log file as SQLite's own file layer opened it.
class LogFileReader {
public:
    virtual ~LogFileReader() = default;
    // Reads `into.size()` bytes at `offset`; returns an SQLite result code.
    virtual int read(std::span<std::byte> into, std::int64_t offset) noexcept = 0;
    // The file's size in bytes; returns an SQLite result code.
    virtual int size(std::int64_t& bytes) noexcept = 0;
};

// Serves the reads a checkpoint makes of a write-ahead log from one read of the whole log. A
// checkpoint copies the pages into the database in the order of their numbers, so it reads the
// log one page at a time and all over it; under Wine every read call is a round trip to the
// server, and a checkpoint after churning steps made two thousand of them.
//
// While a checkpoint copies, the frames it copies stay as they are: no connection starts the log
// anew before they are all copied, and writers only add frames after them. The bytes after them
// may change (another connection commits meanwhile), but the checkpoint never reads those. So
// what was read serves the reads of one checkpoint only (`clear` at its end).
//
// The memory stays for the next checkpoint: under Wine, touching pages freshly taken from the
// system cost as much as the reads saved. A read it cannot serve (the log's size unknown, larger
// than allowed, or not read) goes to the file as SQLite asked for it, so any failure is that
// read's own. Owned by one log file; used on the thread that holds its connection's lock.
class WalReadAhead {
public:
    static constexpr std::size_t default_held_byte_limit = 32 * 1024 * 1024;

    explicit WalReadAhead(LogFileReader& file, std::size_t held_byte_limit = default_held_byte_limit);

    // SQLite's read of `into.size()` bytes at `offset`, during a checkpoint; returns the result
    // SQLite is to see.
    int read(std::span<std::byte> into, std::int64_t offset) noexcept;
    // At the checkpoint's end: the next one reads the log anew.
    void clear() noexcept;

private:
    enum class State { unread, held, unavailable };

    void hold_log() noexcept;

    LogFileReader& file_;  // not owned
    std::size_t held_byte_limit_;
    State state_ = State::unread;
    std::vector<std::byte> held_;  // the log from its start, as large as the largest log read yet
    std::size_t held_bytes_ = 0;   // of held_, read in this checkpoint
};

}  // namespace vantrel
