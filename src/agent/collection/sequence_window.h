// The bounded memory of recently applied event sequence numbers that lets the flow
// reducer recognise an event it has already seen.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace vantrel {

// The most recent `capacity` distinct non-zero sequence numbers, oldest leaving first,
// in a table at most half full (Robin Hood open addressing). The numbers of one trace
// run are consecutive except where the pipeline dropped events; homes are scattered by
// a multiplicative hash, since homes taken from the low bits let the runs between such
// gaps land on each other and grow probe runs of thousands of slots, just when the
// pipeline is already overloaded. Owned by the flow reducer; not thread-safe.
class SequenceWindow {
public:
    explicit SequenceWindow(std::size_t capacity);  // capacity of at least 1

    // False when the number is already held; otherwise it joins, and the oldest number
    // leaves when the window would exceed its capacity. The number must not be 0.
    bool insert(std::uint64_t sequence);

    // Starts loading the slots that inserting `sequence` after one more number will read:
    // its home and that of the number it will push out.
    void prefetch(std::uint64_t sequence) const noexcept;

    void clear() noexcept;
    std::size_t size() const noexcept { return size_; }

private:
    std::size_t home(std::uint64_t sequence) const noexcept;
    std::size_t distance(std::size_t slot) const noexcept;  // of the slot's member from its home slot
    bool contains(std::uint64_t sequence) const noexcept;
    void place(std::uint64_t sequence) noexcept;
    void erase(std::uint64_t sequence) noexcept;

    std::vector<std::uint64_t> order_;  // ring in arrival order, `size_` numbers from `oldest_`
    std::size_t oldest_ = 0;
    std::size_t size_ = 0;
    std::vector<std::uint64_t> slots_;  // 0 marks an empty slot
    std::size_t mask_ = 0;
    int shift_ = 0;  // 64 minus the bits of a slot index
};

}  // namespace vantrel
