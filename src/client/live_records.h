// The desktop's copies of the records the agent streams on the live pipe (flows with their
// endpoints, traffic buckets, application totals and descriptors, processes, collector
// health) and the readers that fill them from a frame, refusing a record without its
// identity. Plain values with UTF-8 texts, fields named after their wire keys.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/json_reader.h"

namespace vantrel::client {

// Instants named ...Utc100ns are 100 ns since 1601-01-01 UTC; utcSecond counts seconds
// since 1970. A field starts zero, false, empty or absent unless it says otherwise.

struct EndpointRecord {
    std::uint8_t family = 0;  // 4 or 6
    std::string addressHex;   // 8 or 32 hexadecimal digits, as the family requires
    std::uint32_t scopeId = 0;
    std::uint16_t port = 0;
    std::string addressName;  // a reverse-DNS name; empty without one

    friend bool operator==(const EndpointRecord&, const EndpointRecord&) = default;
};

struct FlowRecord {
    std::uint64_t id = 0;  // never 0
    std::uint32_t processId = 0;
    std::uint64_t creationTime100ns = 0;  // of the process
    std::string application;              // the application key; never empty
    EndpointRecord local;
    EndpointRecord remote;
    std::uint8_t protocol = 0;  // 6 TCP, 17 UDP
    std::uint64_t startedUtc100ns = 0;
    std::uint64_t lastActivityUtc100ns = 0;
    std::optional<std::uint64_t> endedUtc100ns;  // absent while the flow is open
    std::uint64_t bytesSent = 0;
    std::uint64_t bytesReceived = 0;
    std::uint64_t aggregateCount = 1;  // flows this record stands for
    std::uint8_t lastForegroundState = 0;

    friend bool operator==(const FlowRecord&, const FlowRecord&) = default;
};

struct TrafficBucketRecord {
    std::string application;      // never empty
    std::uint64_t utcSecond = 0;  // never 0
    std::uint64_t bytesSent = 0;
    std::uint64_t bytesReceived = 0;

    friend bool operator==(const TrafficBucketRecord&, const TrafficBucketRecord&) = default;
};

struct ApplicationAggregateRecord {
    std::string application;  // never empty
    std::uint64_t firstObservedUtc100ns = 0;
    std::uint64_t lastObservedUtc100ns = 0;
    std::uint64_t bytesSent = 0;
    std::uint64_t bytesReceived = 0;

    friend bool operator==(const ApplicationAggregateRecord&, const ApplicationAggregateRecord&) = default;
};

inline constexpr std::size_t max_application_services = 256;

struct ApplicationDescriptorRecord {
    std::string key;  // the application key; never empty
    std::string displayName;
    std::string publisher;
    std::string imagePath;
    std::string iconPath;
    std::string productVersion;
    std::uint8_t signatureStatus = 0;   // 0 trusted, 1 unsigned, 2 untrusted, 3 unknown
    std::vector<std::string> services;  // at most max_application_services

    friend bool operator==(const ApplicationDescriptorRecord&, const ApplicationDescriptorRecord&) = default;
};

struct ProcessDescriptorRecord {
    std::uint32_t processId = 0;
    std::uint32_t parentProcessId = 0;
    std::uint64_t creationTime100ns = 0;                   // 0 when unknown
    std::optional<std::uint64_t> parentCreationTime100ns;  // present when the parent instance is known
    std::string application;
    std::string imagePath;  // the four texts are empty when the agent could not read them
    std::string userName;
    std::string packageFullName;
    std::string packageFamilyName;
    std::uint8_t identityStatus = 0;
    std::uint8_t parentStatus = 0;
    std::optional<std::uint64_t> observedExitUtc100ns;

    friend bool operator==(const ProcessDescriptorRecord&, const ProcessDescriptorRecord&) = default;
};

// The collector's state; the agent's further counters are skipped.
struct CollectorHealthRecord {
    bool etwActive = false;
    bool storageAvailable = false;
    bool snapshotAvailable = true;
    std::uint64_t inputEvents = 0;
    std::uint64_t droppedEvents = 0;
    std::uint64_t parseFailures = 0;
    std::uint64_t hotFlowCount = 0;
    std::uint64_t hotTargetCount = 0;
    std::uint64_t liveApplicationCount = 0;

    friend bool operator==(const CollectorHealthRecord&, const CollectorHealthRecord&) = default;
};

// Object readers. Each reads one JSON object into a record in its default state; a key
// that occurs twice is read twice and unknown keys are skipped.
void read_endpoint(JsonReader& reader, EndpointRecord& endpoint);  // then checks address against family
void read_health(JsonReader& reader, CollectorHealthRecord& health);

// List readers: the items of one array, each checked for its identity, put after the first
// `filled` records of `list`, which the call advances. Records past `filled` that an earlier
// decode left are read into, each first returned to its default state with its texts'
// buffers kept; the caller drops those still past `filled` when the message is read.
void read_flows(JsonReader& reader, std::vector<FlowRecord>& list, std::size_t& filled);
void read_traffic_buckets(JsonReader& reader, std::vector<TrafficBucketRecord>& list, std::size_t& filled);
void read_application_aggregates(JsonReader& reader, std::vector<ApplicationAggregateRecord>& list,
                                 std::size_t& filled);
void read_application_descriptors(JsonReader& reader, std::vector<ApplicationDescriptorRecord>& list,
                                  std::size_t& filled);
void read_processes(JsonReader& reader, std::vector<ProcessDescriptorRecord>& list, std::size_t& filled);

}  // namespace vantrel::client
