// A hash table of positions in a list that its owner keeps, four bytes a slot: the index of
// joins over tens of thousands of records, built afresh each second, where a table holding
// keys and hashes would be megabytes of new memory every time (and new pages cost far more
// than the probing they save).
#pragma once

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

namespace vantrel {

// Open addressing with linear probing, at most half full, doubling when it would be more;
// no removal. The owner says what a position stands for: `hash_of(position)` gives the hash
// of its record (needed again when the table grows), and each lookup passes the hash it
// searches under with `matches(position)`, which compares a stored record with the one
// sought. Positions stay valid as long as the owner's list keeps them.
//
// Owned by the builder that fills it; not thread-safe.
template <typename HashOfPosition>
class PositionTable {
public:
    PositionTable(std::size_t expected_positions, HashOfPosition hash_of)
        : slots_(slot_count_for(expected_positions)), hash_of_(std::move(hash_of)) {}

    // Empties the table for about `expected_positions`, keeping its memory for a table built
    // anew each second.
    void reset(std::size_t expected_positions) {
        slots_.assign(slot_count_for(expected_positions), empty_slot);
        used_ = 0;
    }

    // The stored position whose record matches, searched under `hash`.
    template <typename Matches>
    std::optional<std::uint32_t> find(std::uint64_t hash, Matches&& matches) const {
        const std::size_t at = probe(hash, matches);
        if (slots_[at] == empty_slot) {
            return std::nullopt;
        }
        return slots_[at] - 1;
    }

    // The stored position whose record matches, or `position` stored under `hash` when
    // there is none; true when it was stored.
    template <typename Matches>
    std::pair<std::uint32_t, bool> insert(std::uint64_t hash, std::uint32_t position, Matches&& matches) {
        if ((used_ + 1) * 2 > slots_.size()) {
            grow();
        }
        const std::size_t at = probe(hash, matches);
        if (slots_[at] != empty_slot) {
            return {slots_[at] - 1, false};
        }
        slots_[at] = position + 1;
        ++used_;
        return {position, true};
    }

    std::size_t size() const noexcept { return used_; }

private:
    static constexpr std::uint32_t empty_slot = 0;  // a stored slot holds its position + 1
    static constexpr std::size_t minimum_slots = 16;

    static std::size_t slot_count_for(std::size_t positions) {
        return std::bit_ceil(std::max(positions * 2, minimum_slots));
    }

    // The slot holding a matching position, or the empty slot where it belongs.
    template <typename Matches>
    std::size_t probe(std::uint64_t hash, Matches& matches) const {
        const std::size_t mask = slots_.size() - 1;
        std::size_t at = hash & mask;
        while (slots_[at] != empty_slot && !matches(slots_[at] - 1)) {
            at = (at + 1) & mask;
        }
        return at;
    }

    void grow() {
        std::vector<std::uint32_t> previous(slots_.size() * 2);
        previous.swap(slots_);
        const std::size_t mask = slots_.size() - 1;
        for (const std::uint32_t slot : previous) {
            if (slot != empty_slot) {
                std::size_t at = hash_of_(slot - 1) & mask;
                while (slots_[at] != empty_slot) {
                    at = (at + 1) & mask;
                }
                slots_[at] = slot;
            }
        }
    }

    std::vector<std::uint32_t> slots_;  // a power of two, at most half used
    std::size_t used_ = 0;
    HashOfPosition hash_of_;
};

}  // namespace vantrel
