// The replies of network policy operations kept for clients that repeat a request.
#include "agent/host/query_reply_cache.h"

#include <utility>

namespace vantrel {

std::optional<std::string> QueryReplyCache::reply_once(const NetworkPolicyRequest& request,
                                                       const std::function<std::string()>& run) {
    const std::lock_guard operation(operations_);
    StoredReplyLookup stored = find(request);
    if (stored.same_operation) {
        return std::move(stored.reply);
    }
    if (stored.id_known) {
        return std::nullopt;
    }
    std::string reply = run();
    store(request, reply);
    return reply;
}

StoredReplyLookup QueryReplyCache::find(const NetworkPolicyRequest& request) const {
    const std::lock_guard lock(entries_mutex_);
    const auto found = entries_.find(request.request_id);
    if (found == entries_.end()) {
        return {};
    }
    const Entry& entry = found->second;
    if (entry.kind != request.kind || entry.definition != request.definition) {
        return {.id_known = true, .same_operation = false, .reply = {}};
    }
    return {.id_known = true, .same_operation = true, .reply = entry.reply};
}

void QueryReplyCache::store(const NetworkPolicyRequest& request, std::string reply) {
    const std::lock_guard lock(entries_mutex_);
    const auto [position, inserted] =
        entries_.insert_or_assign(request.request_id, Entry{request.kind, request.definition, std::move(reply)});
    if (!inserted) {
        return;  // the id keeps its place in the order
    }
    order_.push_back(position->first);
    if (order_.size() > capacity) {
        entries_.erase(order_.front());
        order_.pop_front();
    }
}

}  // namespace vantrel
