// A small cache that forgets its least recently used entries first, bounded by a number of
// entries and a total weight: it keeps the Direct2D bitmaps and the DirectWrite formats and
// layouts of a thread.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <utility>
#include <vector>

namespace win32_ui::ui::graphics {

// What the statistics of one cache show. The weight is whatever the cache is bounded by
// besides its entries (bytes of pixels, UTF-16 units of text).
struct CacheStatistics {
    std::size_t entries = 0;
    std::uint64_t hits = 0;
    std::uint64_t misses = 0;
    std::uint64_t weight = 0;
    friend bool operator==(const CacheStatistics&, const CacheStatistics&) = default;
};

// Entries are found by a linear search (the caches hold a few hundred at most and compare a
// hash or an address first). Owned by one thread's graphics state; not thread-safe.
template <typename Entry>
class LruCache {
public:
    static constexpr std::uint64_t unbounded = std::numeric_limits<std::uint64_t>::max();

    LruCache(std::size_t max_entries, std::uint64_t max_weight = unbounded) noexcept
        : max_entries_(max_entries), max_weight_(max_weight) {}

    // The first entry that `matches` accepts, now the most recently used, counted as a hit;
    // null, counted as a miss, when none does.
    template <typename Predicate>
    Entry* find(Predicate matches) {
        for (Slot& slot : slots_) {
            if (matches(static_cast<const Entry&>(slot.entry))) {
                slot.last_use = ++use_counter_;
                ++hits_;
                return &slot.entry;
            }
        }
        ++misses_;
        return nullptr;
    }

    // Whether an entry of this weight is cached at all; a heavier one is used once and dropped.
    bool admits(std::uint64_t weight) const noexcept { return weight <= max_weight_; }

    // Forgets the least recently used entries until the new one fits, then keeps it as the
    // most recently used. The caller has checked `admits`.
    Entry& insert(Entry entry, std::uint64_t weight) {
        while (!slots_.empty() && (slots_.size() >= max_entries_ || weight > max_weight_ - weight_)) {
            const auto oldest = std::min_element(slots_.begin(), slots_.end(),
                                                 [](const Slot& a, const Slot& b) { return a.last_use < b.last_use; });
            weight_ -= oldest->weight;
            slots_.erase(oldest);
        }
        slots_.push_back({std::move(entry), weight, ++use_counter_});
        weight_ += weight;
        return slots_.back().entry;
    }

    // Forgets every entry; the hit and miss counts stay.
    void clear() noexcept {
        slots_.clear();
        weight_ = 0;
    }

    CacheStatistics statistics() const noexcept { return {slots_.size(), hits_, misses_, weight_}; }

private:
    struct Slot {
        Entry entry;
        std::uint64_t weight;
        std::uint64_t last_use;  // the use counter at the last hit or at insertion
    };

    std::vector<Slot> slots_;
    std::size_t max_entries_;
    std::uint64_t max_weight_;
    std::uint64_t weight_ = 0;       // sum over the entries
    std::uint64_t use_counter_ = 0;  // +1 on every hit and insertion
    std::uint64_t hits_ = 0;
    std::uint64_t misses_ = 0;
};

}  // namespace win32_ui::ui::graphics
