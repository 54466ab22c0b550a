// JSON objects for the agent's records inside protocol messages. Each writer appends
// one value to the message text its caller owns, by the protocol's writer rules.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "agent/collection/collector_snapshot.h"
#include "agent/collection/network_event.h"
#include "agent/collection/remote_name_lookup.h"
#include "agent/identity/application_descriptor.h"
#include "agent/identity/process_identity.h"
#include "agent/policy_model/network_policy.h"
#include "agent/store/rows/history_query_records.h"

namespace vantrel {

// {"value":...}: an application key's UTF-16 text wrapped in an object.
void write_application_key(std::string& out, std::wstring_view key);

// The text as a string when present, null otherwise; a present empty text stays "".
void write_optional_text(std::string& out, const std::optional<std::wstring>& text);

// One process instance. Its application key is derived here, from the identity as it
// stands, so the key always matches the texts written beside it.
void write_process(std::string& out, const ProcessIdentity& process);

// One endpoint; IPv4 writes only the first 4 address bytes. "addressName" is null
// without a host name.
void write_endpoint(std::string& out, const Endpoint& endpoint,
                    std::optional<std::wstring_view> host_name = std::nullopt);

// One live flow. The remote endpoint carries the name `names` has for it; without a
// lookup (nullptr) both endpoints are written without a name.
void write_flow(std::string& out, const NetworkFlow& flow, RemoteNameLookup* names);

void write_activity_session(std::string& out, const ActivitySession& session);
void write_traffic_bucket(std::string& out, const TrafficBucket& bucket);
void write_application_aggregate(std::string& out, const ApplicationAggregate& aggregate);
void write_health(std::string& out, const CollectorHealth& health);

// One described application. Its services are cut to the 256 the desktop accepts.
void write_application_descriptor(std::string& out, const ApplicationDescriptor& descriptor);

// Stored rows, whose texts are UTF-8 already: escaped, neither converted nor cut. Stored
// endpoints never carry a name.
void write_history_flow(std::string& out, const HistoryFlowRow& flow);
void write_history_session(std::string& out, const HistorySessionRow& session);
void write_history_bucket(std::string& out, const TrafficTrendRow& bucket);
void write_remote_target(std::string& out, const RemoteTargetRow& target);
void write_recent_activity_item(std::string& out, const RecentActivityRow& item);

// One policy with its subjects. Policy texts are UTF-8 already and go out as they are
// held, escaped but neither converted nor cut.
void write_network_policy(std::string& out, const NetworkPolicy& policy);

}  // namespace vantrel
