// The least-recently-used map of GeoIP answers.
#include "client/geoip_answer_cache.h"

#include <algorithm>
#include <utility>

namespace vantrel::geoip {

GeoipAnswerCache::GeoipAnswerCache(std::size_t capacity) : capacity_(std::max<std::size_t>(capacity, 1)) {
    entries_.reserve(capacity_ + 1);
}

const IpLocationInfo* GeoipAnswerCache::find(const std::string& key) {
    const auto found = entries_.find(key);
    if (found == entries_.end()) {
        return nullptr;
    }
    recency_.splice(recency_.begin(), recency_, found->second.recency);
    return &found->second.answer;
}

void GeoipAnswerCache::insert(std::string key, IpLocationInfo answer) {
    if (const auto found = entries_.find(key); found != entries_.end()) {
        found->second.answer = std::move(answer);
        recency_.splice(recency_.begin(), recency_, found->second.recency);
        return;
    }
    recency_.push_front(key);
    entries_.emplace(std::move(key), Entry{std::move(answer), recency_.begin()});
    if (entries_.size() > capacity_) {
        entries_.erase(recency_.back());
        recency_.pop_back();
    }
}

}  // namespace vantrel::geoip
