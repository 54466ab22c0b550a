// The replies of network policy operations kept for clients that repeat a request.
#pragma once

#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>

#include "agent/host/request_parsers.h"

namespace vantrel {

// What the cache holds for one request.
struct StoredReplyLookup {
    bool id_known = false;        // some operation was stored under the request's id
    bool same_operation = false;  // ... and it was this very operation (kind and definition)
    std::string reply;            // the stored text, set only for the same operation
};

// The reply of each policy operation by request id, so that a repeated request gets the
// first answer instead of a second operation. A reply is stored with the operation that
// produced it: an id reused for another operation must not receive an answer for
// something that never ran. Keeps the newest `capacity` ids. Shared by the query
// service's connections; any thread may use it.
class QueryReplyCache {
public:
    static constexpr std::size_t capacity = 256;

    // The reply to the policy operation `request`: the stored one when the request repeats
    // an operation, otherwise the one `run` makes, stored before it is returned (so a
    // client that loses it gets it on a repeat). Empty, without running, when the id names
    // another operation. Operations go through here one at a time, so a request repeated
    // while its first is still running waits for that and gets its reply instead of
    // running a second time; the coordinator runs them one at a time anyway. What `run`
    // throws propagates and stores nothing.
    std::optional<std::string> reply_once(const NetworkPolicyRequest& request, const std::function<std::string()>& run);

    StoredReplyLookup find(const NetworkPolicyRequest& request) const;

    // Stores `reply` under the request's id, then forgets the oldest id beyond `capacity`.
    void store(const NetworkPolicyRequest& request, std::string reply);

private:
    struct Entry {
        NetworkPolicyRequestKind kind;
        NetworkPolicyDefinition definition;
        std::string reply;
    };

    std::mutex operations_;             // held by `reply_once` from its lookup to its store
    mutable std::mutex entries_mutex_;  // guards the two below
    std::unordered_map<std::string, Entry> entries_;
    std::deque<std::string> order_;  // request ids, oldest first
};

}  // namespace vantrel
