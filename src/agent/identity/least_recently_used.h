// Eviction shared by the bounded caches and result tables whose entries carry a use stamp.
#pragma once

#include <algorithm>

namespace vantrel {

// Removes the entry whose `last_use` stamp is smallest; stamps are unique, so exactly
// that entry goes. Does nothing to an empty map.
template <typename Map>
void erase_least_recently_used(Map& entries) {
    const auto oldest = std::min_element(entries.begin(), entries.end(), [](const auto& a, const auto& b) {
        return a.second.last_use < b.second.last_use;
    });
    if (oldest != entries.end()) {
        entries.erase(oldest);
    }
}

}  // namespace vantrel
