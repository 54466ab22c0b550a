#include "agent/store/sqlite/wal_frame_gatherer.h"

#include <new>

#include <sqlite3.h>

namespace vantrel {
namespace {

// A frame header carries the database size in pages after the commit in its bytes 4 to 7;
// zero in every frame but a transaction's last. The log's own header is 32 bytes and pages are
// at least 512, so a 24-byte write is always a frame header.
bool is_frame_header(std::span<const std::byte> bytes) noexcept {
    return bytes.size() == WalFrameGatherer::frame_header_bytes;
}

bool marks_commit(std::span<const std::byte> header) noexcept {
    return header[4] != std::byte{0} || header[5] != std::byte{0} || header[6] != std::byte{0} ||
           header[7] != std::byte{0};
}

}  // namespace

WalFrameGatherer::WalFrameGatherer(LogFileWriter& file, std::size_t held_byte_limit)
    : file_(file), held_byte_limit_(held_byte_limit) {}

int WalFrameGatherer::write(std::span<const std::byte> bytes, std::int64_t offset) noexcept {
    if (follows_held(offset) && hold(bytes)) {
        if (commit_held_ || held_.size() >= held_byte_limit_) {
            return flush();
        }
        commit_held_ = is_frame_header(bytes) && marks_commit(bytes);
        return SQLITE_OK;
    }
    // Anything else (a page rewritten in place, the log header, a header of an earlier frame
    // whose checksum is redone, the first frame after a rollback abandoned held frames) must
    // land after what is held, in the order SQLite asked.
    if (const int result = flush(); result != SQLITE_OK) {
        return result;
    }
    if (is_frame_header(bytes) && !marks_commit(bytes) && hold(bytes)) {
        held_offset_ = offset;
        return SQLITE_OK;
    }
    return file_.write(bytes, offset);
}

int WalFrameGatherer::flush() noexcept {
    if (held_.empty()) {
        return SQLITE_OK;
    }
    const int result = file_.write(held_, held_offset_);
    held_.clear();  // keeps its capacity for the next commit
    commit_held_ = false;
    return result;
}

bool WalFrameGatherer::hold(std::span<const std::byte> bytes) noexcept {
    try {
        held_.insert(held_.end(), bytes.begin(), bytes.end());  // leaves held_ as it was if it throws
        return true;
    } catch (const std::bad_alloc&) {
        return false;
    }
}

bool WalFrameGatherer::follows_held(std::int64_t offset) const noexcept {
    return !held_.empty() && offset == held_offset_ + static_cast<std::int64_t>(held_.size());
}

}  // namespace vantrel
