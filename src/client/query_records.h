// The desktop's copies of the records the agent returns on the query pipe (the flows of a
// history page, recent activity, network access policies with their subjects, the modules
// of a process) and the readers that fill them, each list within its limit.
// Plain values with UTF-8 texts, fields named after their wire keys.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/json_reader.h"
#include "client/live_records.h"

namespace vantrel::client {

inline constexpr std::size_t max_history_page_flows = 500;
inline constexpr std::size_t max_history_flow_domains = 256;
inline constexpr std::size_t max_recent_activity_items = 1000;
inline constexpr std::size_t max_network_policies = 100000;
inline constexpr std::size_t max_policy_subjects = 4096;
inline constexpr std::size_t max_process_modules = 100000;

// The ids below come from the agent's database: signed, and above 0 in a valid record.
// Their digits are read as an unsigned 64-bit number and kept as the signed value with
// the same bits, so 9223372036854775808 and above read as negative and are refused.

struct HistoryFlowRecord {
    std::int64_t id = 0;
    std::uint32_t processId = 0;
    std::uint64_t processStartUtc100ns = 0;
    std::uint8_t protocol = 0;
    EndpointRecord local;
    EndpointRecord remote;
    std::uint64_t startedUtc100ns = 0;  // never 0
    std::optional<std::uint64_t> endedUtc100ns;
    std::uint64_t bytesSent = 0;
    std::uint64_t bytesReceived = 0;
    std::uint8_t confidence = 0;
    std::uint8_t lastForegroundState = 0;
    std::uint64_t foregroundBytesSent = 0;
    std::uint64_t foregroundBytesReceived = 0;
    std::uint64_t backgroundBytesSent = 0;
    std::uint64_t backgroundBytesReceived = 0;
    std::uint64_t unknownBytesSent = 0;
    std::uint64_t unknownBytesReceived = 0;
    std::uint32_t attributionEvidence = 0;
    std::vector<std::string> accessedDomains;  // at most max_history_flow_domains

    friend bool operator==(const HistoryFlowRecord&, const HistoryFlowRecord&) = default;
};

struct RecentActivityRecord {
    std::int64_t id = 0;
    std::string applicationKey;  // never empty
    std::string imagePath;
    std::string displayName;
    std::string publisher;
    std::string productVersion;
    std::uint8_t signatureStatus = 0;
    std::string iconHash;
    std::string iconPath;
    std::uint64_t startedUtc100ns = 0;  // never 0
    std::optional<std::uint64_t> endedUtc100ns;
    std::uint64_t bytesSent = 0;
    std::uint64_t bytesReceived = 0;
    std::uint64_t targetCount = 0;
    std::uint64_t connectionCount = 0;

    friend bool operator==(const RecentActivityRecord&, const RecentActivityRecord&) = default;
};

struct NetworkPolicySubjectRecord {
    std::uint8_t type = 0;
    std::string canonicalImagePath;
    std::string displayPath;

    friend bool operator==(const NetworkPolicySubjectRecord&, const NetworkPolicySubjectRecord&) = default;
};

struct NetworkPolicyRecord {
    std::string policyId;  // never empty
    std::uint8_t scope = 0;
    std::string applicationKey;
    std::string displayName;
    std::uint8_t targetFamily = 0;  // 0 without a target address
    std::string targetAddressHex;
    bool enabled = false;
    std::uint64_t createdUtc100ns = 0;
    std::uint64_t updatedUtc100ns = 0;
    std::string sourceSurface;
    std::uint8_t enforcementState = 0;
    std::uint32_t lastErrorCode = 0;
    std::string lastErrorMessage;
    std::uint64_t lastAttemptUtc100ns = 0;
    std::uint32_t filterCount = 0;
    std::vector<NetworkPolicySubjectRecord> subjects;  // at most max_policy_subjects

    friend bool operator==(const NetworkPolicyRecord&, const NetworkPolicyRecord&) = default;
};

struct ProcessModuleRecord {
    std::string name;  // never empty
    std::string path;  // never empty
    std::uint64_t baseAddress = 0;
    std::uint64_t imageSize = 0;
    bool isMainImage = false;

    friend bool operator==(const ProcessModuleRecord&, const ProcessModuleRecord&) = default;
};

// A database id from its unsigned digits, as described above.
std::int64_t read_row_id(JsonReader& reader);

// One policy object, as an operation result carries it; fails when its id is empty.
void read_network_policy(JsonReader& reader, NetworkPolicyRecord& policy);

// List readers: the items of one array appended to `list`, within the list's limit and
// each checked for its identity.
void read_history_flows(JsonReader& reader, std::vector<HistoryFlowRecord>& list);
void read_recent_activity(JsonReader& reader, std::vector<RecentActivityRecord>& list);
void read_network_policies(JsonReader& reader, std::vector<NetworkPolicyRecord>& list);
void read_process_modules(JsonReader& reader, std::vector<ProcessModuleRecord>& list);

}  // namespace vantrel::client
