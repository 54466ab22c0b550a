// The bounded memory of GeoIP answers: table rows ask for the same few addresses again and
// again, and a repeated one must cost a hash lookup, not two database walks.
#pragma once

#include <cstddef>
#include <list>
#include <string>
#include <unordered_map>

#include "client/geoip_location.h"

namespace vantrel::geoip {

// A least-recently-used map from cache key (answer_cache_key) to answer. Not thread-safe:
// its owner serialises every call.
class GeoipAnswerCache {
public:
    static constexpr std::size_t default_capacity = 4096;

    explicit GeoipAnswerCache(std::size_t capacity = default_capacity);  // at least 1

    // The answer stored under `key`, which becomes the most recently used; null when
    // there is none. The pointer is valid until the next `insert`.
    const IpLocationInfo* find(const std::string& key);

    // Stores `answer` under `key` as the most recently used and, beyond the capacity,
    // forgets the least recently used answer.
    void insert(std::string key, IpLocationInfo answer);

    std::size_t size() const noexcept { return entries_.size(); }

private:
    struct Entry {
        IpLocationInfo answer;
        std::list<std::string>::iterator recency;  // this key's place in `recency_`
    };

    std::size_t capacity_;
    std::list<std::string> recency_;  // keys, most recently used first
    std::unordered_map<std::string, Entry> entries_;
};

}  // namespace vantrel::geoip
