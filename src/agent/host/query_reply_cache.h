// The replies of network policy operations kept for clients that repeat a request.
#pragma once

#include <cstddef>
#include <deque>
#include <string>
#include <string_view>
#include <unordered_map>

#include "agent/host/request_parsers.h"

namespace vantrel {

// What the cache holds for one request.
struct StoredReplyLookup {
    bool id_known = false;        // some operation was stored under the request's id
    bool same_operation = false;  // ... and it was this very operation (kind and definition)
    std::string_view reply;       // the stored text, set only for the same operation
};

// The reply of each policy operation by request id, so that a repeated request gets the
// first answer instead of a second operation. A reply is stored with the operation that
// produced it: an id reused for another operation must not receive an answer for
// something that never ran. Keeps the newest `capacity` ids. Owned by one query thread
// and touched only by it.
class QueryReplyCache {
public:
    static constexpr std::size_t capacity = 256;

    StoredReplyLookup find(const NetworkPolicyRequest& request) const;

    // Stores `reply` under the request's id, then forgets the oldest id beyond `capacity`.
    void store(const NetworkPolicyRequest& request, std::string reply);

private:
    struct Entry {
        NetworkPolicyRequestKind kind;
        NetworkPolicyDefinition definition;
        std::string reply;
    };

    std::unordered_map<std::string, Entry> entries_;
    std::deque<std::string> order_;  // request ids, oldest first
};

}  // namespace vantrel
