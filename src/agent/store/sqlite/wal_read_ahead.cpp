// Serving a checkpoint's reads of a write-ahead log from one read of the whole log.
#include "agent/store/sqlite/wal_read_ahead.h"

#include <cstring>
#include <new>

#include <sqlite3.h>

namespace vantrel {

WalReadAhead::WalReadAhead(LogFileReader& file, std::size_t held_byte_limit)
    : file_(file), held_byte_limit_(held_byte_limit) {}

int WalReadAhead::read(std::span<std::byte> into, std::int64_t offset) noexcept {
    if (state_ == State::unread) {
        hold_log();
    }
    if (state_ == State::held && offset >= 0 && static_cast<std::uint64_t>(offset) + into.size() <= held_bytes_) {
        std::memcpy(into.data(), held_.data() + offset, into.size());
        return SQLITE_OK;
    }
    return file_.read(into, offset);
}

void WalReadAhead::clear() noexcept {
    state_ = State::unread;
    held_bytes_ = 0;
}

void WalReadAhead::hold_log() noexcept {
    state_ = State::unavailable;
    std::int64_t size = 0;
    if (file_.size(size) != SQLITE_OK || size <= 0 || static_cast<std::uint64_t>(size) > held_byte_limit_) {
        return;
    }
    const auto bytes = static_cast<std::size_t>(size);
    try {
        if (held_.size() < bytes) {
            held_.resize(bytes);
        }
    } catch (const std::bad_alloc&) {
        return;
    }
    if (file_.read(std::span(held_.data(), bytes), 0) == SQLITE_OK) {
        held_bytes_ = bytes;
        state_ = State::held;
    }
}

}  // namespace vantrel
