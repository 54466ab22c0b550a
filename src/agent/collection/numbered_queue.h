// A first-in first-out list whose elements are found by the running number they were
// appended with, so that indexes can refer to them with a plain integer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <utility>
#include <vector>

namespace vantrel {

// A number that no element is ever given; it ends the chains that indexes build.
inline constexpr std::uint64_t no_queue_number = std::numeric_limits<std::uint64_t>::max();

// Elements live in a ring of a power-of-two size that doubles when full and halves when
// three quarters are unused: appending and removing cost no allocation in the steady
// state, and a burst does not hold its memory for ever. Numbers start at 0 and are never
// reused; a number below `first_number()` was removed. Owned by whoever uses it; not
// thread-safe.
template <typename T>
class NumberedQueue {
public:
    std::uint64_t push_back(T value) {
        if (size_ == slots_.size()) {
            resize(slots_.empty() ? minimum_slots : slots_.size() * 2);
        }
        slots_[(first_ + size_) & (slots_.size() - 1)] = std::move(value);
        ++size_;
        return first_ + size_ - 1;
    }

    void pop_front() {
        slots_[first_ & (slots_.size() - 1)] = T{};  // releases what the element owns
        ++first_;
        --size_;
        if (slots_.size() > minimum_slots && size_ < slots_.size() / 4) {
            resize(slots_.size() / 2);
        }
    }

    T& front() { return (*this)[first_]; }
    const T& front() const { return (*this)[first_]; }

    // The element appended with `number`, which must be held.
    T& operator[](std::uint64_t number) { return slots_[number & (slots_.size() - 1)]; }
    const T& operator[](std::uint64_t number) const { return slots_[number & (slots_.size() - 1)]; }

    bool holds(std::uint64_t number) const noexcept { return number >= first_ && number - first_ < size_; }
    std::uint64_t first_number() const noexcept { return first_; }
    std::uint64_t end_number() const noexcept { return first_ + size_; }  // the next number to be given
    std::size_t size() const noexcept { return size_; }
    bool empty() const noexcept { return size_ == 0; }

private:
    static constexpr std::size_t minimum_slots = 64;

    // Elements keep the slot their number names, which depends on the ring's size.
    void resize(std::size_t slot_count) {
        std::vector<T> resized(slot_count);
        for (std::uint64_t number = first_; number != first_ + size_; ++number) {
            resized[number & (slot_count - 1)] = std::move((*this)[number]);
        }
        slots_.swap(resized);
    }

    std::vector<T> slots_;
    std::uint64_t first_ = 0;  // number of the front element
    std::size_t size_ = 0;
};

}  // namespace vantrel
