#include "agent/collection/record_merge.h"

#include <algorithm>

namespace vantrel {

bool merge_domain_names(std::vector<std::wstring>& into, std::span<const std::wstring> names) {
    bool kept_all = true;
    for (const std::wstring& name : names) {
        if (name.empty() || std::find(into.begin(), into.end(), name) != into.end()) {
            continue;
        }
        into.push_back(name);
        if (into.size() > max_accessed_domains) {
            into.erase(into.begin());
            kept_all = false;
        }
    }
    return kept_all;
}

void merge_target(NetworkFlow& into, const NetworkFlow& incoming) {
    const std::uint64_t previous_last_utc = into.lastActivityUtc100ns;

    into.id = std::min(into.id, incoming.id);
    into.startedTicks = std::min(into.startedTicks, incoming.startedTicks);
    into.lastActivityTicks = std::max(into.lastActivityTicks, incoming.lastActivityTicks);
    // A receiver without a start time takes the incoming one; otherwise the smaller
    // wins, so an incoming 0 does too.
    into.startedUtc100ns =
        into.startedUtc100ns == 0 ? incoming.startedUtc100ns : std::min(into.startedUtc100ns, incoming.startedUtc100ns);
    into.lastActivityUtc100ns = std::max(into.lastActivityUtc100ns, incoming.lastActivityUtc100ns);

    // An open record counts as ending at its last activity.
    into.endedTicks = std::max(into.endedTicks.value_or(into.lastActivityTicks),
                               incoming.endedTicks.value_or(incoming.lastActivityTicks));
    into.endedUtc100ns = std::max(into.endedUtc100ns.value_or(into.lastActivityUtc100ns),
                                  incoming.endedUtc100ns.value_or(incoming.lastActivityUtc100ns));

    add_counters(into, incoming);
    into.aggregateCount = saturating_add(into.aggregateCount, incoming.aggregateCount);
    into.attributionEvidence |= incoming.attributionEvidence;
    merge_domain_names(into.accessedDomains, incoming.accessedDomains);
    into.confidence = std::max(into.confidence, incoming.confidence);
    into.missingStart = into.missingStart || incoming.missingStart;
    into.missingEnd = into.missingEnd || incoming.missingEnd;

    if (previous_last_utc < incoming.lastActivityUtc100ns) {
        into.process = incoming.process;
        into.tcpState = incoming.tcpState;
        into.lastForegroundState = incoming.lastForegroundState;
    }
}

void merge_session(ActivitySession& into, const ActivitySession& incoming) {
    if (incoming.startedTicks < into.startedTicks) {
        into.startedTicks = incoming.startedTicks;
        into.startedUtc100ns = incoming.startedUtc100ns;
    }
    if (incoming.lastActivityTicks > into.lastActivityTicks) {
        into.lastActivityTicks = incoming.lastActivityTicks;
        into.lastActivityUtc100ns = incoming.lastActivityUtc100ns;
    }
    if (!into.endedTicks || !incoming.endedTicks) {
        into.endedTicks.reset();
        into.endedUtc100ns.reset();
    } else if (*incoming.endedTicks > *into.endedTicks) {
        into.endedTicks = incoming.endedTicks;
        into.endedUtc100ns = incoming.endedUtc100ns;
    }
    add_counters(into, incoming);
}

void merge_bucket(TrafficBucket& into, const TrafficBucket& incoming) {
    add_counters(into, incoming);
}

}  // namespace vantrel
