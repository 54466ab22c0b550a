#include "agent/collection/sequence_window.h"

#include <algorithm>
#include <bit>
#include <utility>

#include "base/prefetch.h"

namespace vantrel {

SequenceWindow::SequenceWindow(std::size_t capacity) : order_(std::max<std::size_t>(capacity, 1)) {
    // At most half full, so probe runs stay short.
    slots_.assign(std::bit_ceil(order_.size() * 2), 0);
    mask_ = slots_.size() - 1;
    shift_ = 64 - std::countr_zero(slots_.size());
}

bool SequenceWindow::insert(std::uint64_t sequence) {
    if (contains(sequence)) {
        return false;
    }
    place(sequence);
    if (size_ < order_.size()) {
        order_[(oldest_ + size_) % order_.size()] = sequence;
        ++size_;
        return true;
    }
    const std::uint64_t leaving = order_[oldest_];
    order_[oldest_] = sequence;
    oldest_ = (oldest_ + 1) % order_.size();
    erase(leaving);
    return true;
}

void SequenceWindow::prefetch(std::uint64_t sequence) const noexcept {
    prefetch_line(&slots_[home(sequence)]);
    if (size_ == order_.size()) {
        prefetch_line(&slots_[home(order_[(oldest_ + 1) % order_.size()])]);
    }
}

void SequenceWindow::clear() noexcept {
    std::fill(slots_.begin(), slots_.end(), 0);
    oldest_ = 0;
    size_ = 0;
}

std::size_t SequenceWindow::home(std::uint64_t sequence) const noexcept {
    // Fibonacci hashing: consecutive numbers land far apart and any run of them spreads
    // evenly, so the runs that dropped events leave in the numbering never pile up.
    return static_cast<std::size_t>((sequence * 0x9E3779B97F4A7C15ull) >> shift_);
}

std::size_t SequenceWindow::distance(std::size_t slot) const noexcept {
    return (slot - home(slots_[slot])) & mask_;
}

bool SequenceWindow::contains(std::uint64_t sequence) const noexcept {
    // Members are ordered by distance from home, so the search ends at the first
    // member closer to its home than the number would be.
    std::size_t slot = home(sequence);
    for (std::size_t travelled = 0; slots_[slot] != 0 && distance(slot) >= travelled; ++travelled) {
        if (slots_[slot] == sequence) {
            return true;
        }
        slot = (slot + 1) & mask_;
    }
    return false;
}

void SequenceWindow::place(std::uint64_t sequence) noexcept {
    // Robin Hood: a number travelling further than a member takes its slot, and the
    // member travels on.
    std::size_t slot = home(sequence);
    for (std::size_t travelled = 0; slots_[slot] != 0; ++travelled) {
        const std::size_t member_distance = distance(slot);
        if (member_distance < travelled) {
            std::swap(sequence, slots_[slot]);
            travelled = member_distance;
        }
        slot = (slot + 1) & mask_;
    }
    slots_[slot] = sequence;
}

void SequenceWindow::erase(std::uint64_t sequence) noexcept {
    std::size_t hole = home(sequence);
    while (slots_[hole] != sequence) {
        hole = (hole + 1) & mask_;
    }
    // Backward shift: the members after the hole move one slot closer to home, up to
    // an empty slot or a member already at home.
    for (std::size_t next = (hole + 1) & mask_; slots_[next] != 0 && distance(next) != 0; next = (next + 1) & mask_) {
        slots_[hole] = slots_[next];
        hole = next;
    }
    slots_[hole] = 0;
}

}  // namespace vantrel
