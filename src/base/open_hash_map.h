// A hash map over one flat array, for indexes read on hot paths: the collector's
// correlation indexes for every event, the desktop's joins of the live records.
#pragma once

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <new>
#include <utility>
#include <vector>

#include "base/prefetch.h"

namespace vantrel {

// Open addressing with linear probing: a lookup reads one short run of adjacent entries
// instead of chasing list nodes scattered over the heap, and adding or removing a key
// allocates nothing until the table grows. Removal moves the later entries of a run
// back into the gap, so no deleted markers pile up in a table whose keys come and go.
// Any insertion or removal may move values, so pointers from `find` last only until the
// next change. The table doubles when half full and halves when under an eighth full.
// Keys and values must be default-constructible and copyable.
//
// Owned by whoever uses it; not thread-safe.
template <typename Key, typename Value, typename Hash>
class OpenHashMap {
public:
    Value* find(const Key& key) noexcept { return const_cast<Value*>(std::as_const(*this).find(key)); }
    const Value* find(const Key& key) const noexcept {
        const std::size_t at = probe(key, hash_of(key));
        return entries_.empty() || entries_[at].hash == 0 ? nullptr : &entries_[at].value;
    }

    // The value of `key`, added as `value` when absent; true when added.
    std::pair<Value*, bool> try_emplace(const Key& key, Value value) {
        if ((used_ + 1) * 2 > entries_.size()) {
            rehash(entries_.empty() ? minimum_entries : entries_.size() * 2);
        }
        const std::uint64_t hash = hash_of(key);
        Entry& entry = entries_[probe(key, hash)];
        if (entry.hash != 0) {
            return {&entry.value, false};
        }
        entry = {hash, key, std::move(value)};
        ++used_;
        return {&entry.value, true};
    }

    // Does nothing when the key is absent.
    void erase(const Key& key) noexcept {
        if (entries_.empty()) {
            return;
        }
        const std::size_t at = probe(key, hash_of(key));
        if (entries_[at].hash != 0) {
            close_gap(at);
            shrink_if_sparse();
        }
    }

    // Removes every entry for which `remove(key, value)` is true; one pass over the table.
    template <typename Predicate>
    void erase_if(Predicate remove) noexcept {
        if (used_ == 0) {
            return;
        }
        const std::size_t mask = entries_.size() - 1;
        std::size_t empty = 0;
        while (entries_[empty].hash != 0) {
            ++empty;
        }
        // Starting after an empty entry, no run is entered midway, and closing a gap only
        // moves entries not yet visited back into it; the gap is then looked at again.
        for (std::size_t at = (empty + 1) & mask; at != empty;) {
            if (entries_[at].hash != 0 && remove(std::as_const(entries_[at].key), entries_[at].value)) {
                close_gap(at);
            } else {
                at = (at + 1) & mask;
            }
        }
        shrink_if_sparse();
    }

    // Starts loading the entry where a lookup of `key` begins.
    void prefetch(const Key& key) const noexcept {
        if (!entries_.empty()) {
            prefetch_object(entries_[hash_of(key) & (entries_.size() - 1)]);
        }
    }

    std::size_t size() const noexcept { return used_; }

    // Makes room for `count` keys at once, so that filling a table whose size is known
    // ahead does not pass through every smaller one.
    void reserve(std::size_t count) {
        const std::size_t entry_count = std::bit_ceil(std::max(count * 2, minimum_entries));
        if (entry_count > entries_.size()) {
            rehash(entry_count);
        }
    }

private:
    struct Entry {
        std::uint64_t hash = 0;  // 0 marks an empty entry
        Key key{};
        Value value{};
    };

    static std::uint64_t hash_of(const Key& key) noexcept {
        const auto hash = static_cast<std::uint64_t>(Hash{}(key));
        return hash == 0 ? 1 : hash;
    }

    // The entry holding the key, or the empty entry where it belongs.
    std::size_t probe(const Key& key, std::uint64_t hash) const noexcept {
        if (entries_.empty()) {
            return 0;
        }
        const std::size_t mask = entries_.size() - 1;
        for (std::size_t at = hash & mask;; at = (at + 1) & mask) {
            const Entry& entry = entries_[at];
            if (entry.hash == 0 || (entry.hash == hash && entry.key == key)) {
                return at;
            }
        }
    }

    // Empties the entry at `gap`, moving later entries of its run back where their home
    // allows, so that no lookup meets an empty entry before its key.
    void close_gap(std::size_t gap) noexcept {
        const std::size_t mask = entries_.size() - 1;
        // An entry after the gap may fill it unless its home lies after the gap too.
        for (std::size_t at = (gap + 1) & mask; entries_[at].hash != 0; at = (at + 1) & mask) {
            const std::size_t home = entries_[at].hash & mask;
            if (((at - home) & mask) >= ((at - gap) & mask)) {
                entries_[gap] = std::move(entries_[at]);
                gap = at;
            }
        }
        entries_[gap] = Entry{};
        --used_;
    }

    // After a burst of keys the table halves again (as often as it is under an eighth
    // full), so it does not keep that memory.
    void shrink_if_sparse() noexcept {
        std::size_t entry_count = entries_.size();
        while (entry_count > minimum_entries && used_ * 8 < entry_count) {
            entry_count /= 2;
        }
        if (entry_count == entries_.size()) {
            return;
        }
        try {
            rehash(entry_count);
        } catch (const std::bad_alloc&) {
            // Keeps the larger table: it stays correct, and removal must not fail.
        }
    }

    void rehash(std::size_t entry_count) {
        std::vector<Entry> previous(entry_count);
        previous.swap(entries_);
        const std::size_t mask = entries_.size() - 1;
        for (Entry& entry : previous) {
            if (entry.hash != 0) {
                std::size_t at = entry.hash & mask;
                while (entries_[at].hash != 0) {
                    at = (at + 1) & mask;
                }
                entries_[at] = std::move(entry);
            }
        }
    }

    static constexpr std::size_t minimum_entries = 64;

    std::vector<Entry> entries_;  // a power of two, at most half used
    std::size_t used_ = 0;
};

}  // namespace vantrel
