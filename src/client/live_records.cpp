// Readers of the agent's live records.
#include "client/live_records.h"

#include <stdexcept>
#include <string_view>
#include <utility>

namespace vantrel::client {
namespace {

// {"value":...}: the wire form of an application key.
void read_application_key(JsonReader& reader, std::string& key) {
    reader.read_object([&](std::string_view member) {
        if (member == "value") {
            reader.read_string_into(key);
        } else {
            reader.skip_value();
        }
    });
}

// {"processId":...,"creationTime100ns":...}: one process instance, as a flow names its own
// and a process its parent.
void read_process_instance(JsonReader& reader, std::uint32_t& process_id, std::uint64_t& creation_time_100ns) {
    reader.read_object([&](std::string_view key) {
        if (key == "processId") {
            process_id = reader.read_unsigned<std::uint32_t>();
        } else if (key == "creationTime100ns") {
            creation_time_100ns = reader.read_unsigned();
        } else {
            reader.skip_value();
        }
    });
}

// What a record of an earlier decode passes on to the new record made in its place: its
// texts and lists emptied, with their buffers.
std::string taken(std::string& text) {
    text.clear();
    return std::move(text);
}

std::vector<std::string> taken(std::vector<std::string>& texts) {
    texts.clear();
    return std::move(texts);
}

EndpointRecord taken(EndpointRecord& endpoint) {
    EndpointRecord fresh;
    fresh.addressHex = taken(endpoint.addressHex);
    fresh.addressName = taken(endpoint.addressName);
    return fresh;
}

// Returns a record of an earlier decode to its default state: a new record takes over the
// buffers of its `members`, emptied, and everything else is the new record's, so nothing
// of the item it held before stays for a key the next item leaves out.
template <typename Record, typename... Members>
void renew(Record& record, Members... members) {
    Record fresh;
    ((fresh.*members = taken(record.*members)), ...);
    record = std::move(fresh);
}

void check_endpoint(const EndpointRecord& endpoint) {
    const std::size_t digits = endpoint.family == 4 ? 8 : endpoint.family == 6 ? 32 : 0;
    if (digits == 0 || endpoint.addressHex.size() != digits) {
        throw std::runtime_error("Endpoint address does not match its family");
    }
}

void read_flow(JsonReader& reader, FlowRecord& flow) {
    reader.read_object([&](std::string_view key) {
        if (key == "id") {
            flow.id = reader.read_unsigned();
        } else if (key == "process") {
            read_process_instance(reader, flow.processId, flow.creationTime100ns);
        } else if (key == "application") {
            read_application_key(reader, flow.application);
        } else if (key == "local") {
            read_endpoint(reader, flow.local);
        } else if (key == "remote") {
            read_endpoint(reader, flow.remote);
        } else if (key == "protocol") {
            flow.protocol = reader.read_unsigned<std::uint8_t>();
        } else if (key == "bytesSent") {
            flow.bytesSent = reader.read_unsigned();
        } else if (key == "bytesReceived") {
            flow.bytesReceived = reader.read_unsigned();
        } else if (key == "startedUtc100ns") {
            flow.startedUtc100ns = reader.read_unsigned();
        } else if (key == "lastActivityUtc100ns") {
            flow.lastActivityUtc100ns = reader.read_unsigned();
        } else if (key == "endedUtc100ns") {
            flow.endedUtc100ns = reader.read_nullable_unsigned();
        } else if (key == "lastForegroundState") {
            flow.lastForegroundState = reader.read_unsigned<std::uint8_t>();
        } else if (key == "aggregateCount") {
            flow.aggregateCount = reader.read_unsigned();
        } else {
            reader.skip_value();
        }
    });
}

void read_traffic_bucket(JsonReader& reader, TrafficBucketRecord& bucket) {
    reader.read_object([&](std::string_view key) {
        if (key == "application") {
            read_application_key(reader, bucket.application);
        } else if (key == "utcSecond") {
            bucket.utcSecond = reader.read_unsigned();
        } else if (key == "bytesSent") {
            bucket.bytesSent = reader.read_unsigned();
        } else if (key == "bytesReceived") {
            bucket.bytesReceived = reader.read_unsigned();
        } else {
            reader.skip_value();
        }
    });
}

void read_application_aggregate(JsonReader& reader, ApplicationAggregateRecord& aggregate) {
    reader.read_object([&](std::string_view key) {
        if (key == "application") {
            read_application_key(reader, aggregate.application);
        } else if (key == "firstObservedUtc100ns") {
            aggregate.firstObservedUtc100ns = reader.read_unsigned();
        } else if (key == "lastObservedUtc100ns") {
            aggregate.lastObservedUtc100ns = reader.read_unsigned();
        } else if (key == "bytesSent") {
            aggregate.bytesSent = reader.read_unsigned();
        } else if (key == "bytesReceived") {
            aggregate.bytesReceived = reader.read_unsigned();
        } else {
            reader.skip_value();
        }
    });
}

void read_application_descriptor(JsonReader& reader, ApplicationDescriptorRecord& descriptor) {
    reader.read_object([&](std::string_view key) {
        if (key == "key") {
            read_application_key(reader, descriptor.key);
        } else if (key == "displayName") {
            reader.read_string_into(descriptor.displayName);
        } else if (key == "publisher") {
            reader.read_string_into(descriptor.publisher);
        } else if (key == "imagePath") {
            reader.read_string_into(descriptor.imagePath);
        } else if (key == "iconPath") {
            reader.read_string_into(descriptor.iconPath);
        } else if (key == "productVersion") {
            reader.read_string_into(descriptor.productVersion);
        } else if (key == "signatureStatus") {
            descriptor.signatureStatus = reader.read_unsigned<std::uint8_t>();
        } else if (key == "services") {
            reader.read_string_list(descriptor.services,
                                    {max_application_services, "Application service limit exceeded"});
        } else {
            reader.skip_value();
        }
    });
}

// "parent": null leaves both parent fields as they are; an object names the parent
// instance, whose creation time counts as known only when it is not 0.
void read_parent(JsonReader& reader, ProcessDescriptorRecord& process) {
    if (reader.consume_null()) {
        return;
    }
    std::uint64_t creation_time_100ns = 0;
    read_process_instance(reader, process.parentProcessId, creation_time_100ns);
    process.parentCreationTime100ns = creation_time_100ns != 0 ? std::optional(creation_time_100ns) : std::nullopt;
}

void read_process(JsonReader& reader, ProcessDescriptorRecord& process) {
    reader.read_object([&](std::string_view key) {
        if (key == "processId") {
            process.processId = reader.read_unsigned<std::uint32_t>();
        } else if (key == "parentProcessId") {
            process.parentProcessId = reader.read_unsigned<std::uint32_t>();
        } else if (key == "creationTime100ns") {
            process.creationTime100ns = reader.read_unsigned();
        } else if (key == "parent") {
            read_parent(reader, process);
        } else if (key == "application") {
            read_application_key(reader, process.application);
        } else if (key == "imagePath") {
            reader.read_nullable_string_into(process.imagePath);
        } else if (key == "userName") {
            reader.read_nullable_string_into(process.userName);
        } else if (key == "packageFullName") {
            reader.read_nullable_string_into(process.packageFullName);
        } else if (key == "packageFamilyName") {
            reader.read_nullable_string_into(process.packageFamilyName);
        } else if (key == "identityStatus") {
            process.identityStatus = reader.read_unsigned<std::uint8_t>();
        } else if (key == "parentStatus") {
            process.parentStatus = reader.read_unsigned<std::uint8_t>();
        } else if (key == "observedExitUtc100ns") {
            process.observedExitUtc100ns = reader.read_nullable_unsigned();
        } else {
            reader.skip_value();
        }
    });
}

}  // namespace

void read_endpoint(JsonReader& reader, EndpointRecord& endpoint) {
    reader.read_object([&](std::string_view key) {
        if (key == "family") {
            endpoint.family = reader.read_unsigned<std::uint8_t>();
        } else if (key == "addressHex") {
            reader.read_string_into(endpoint.addressHex);
        } else if (key == "scopeId") {
            endpoint.scopeId = reader.read_unsigned<std::uint32_t>();
        } else if (key == "port") {
            endpoint.port = reader.read_unsigned<std::uint16_t>();
        } else if (key == "addressName") {
            reader.read_nullable_string_into(endpoint.addressName);
        } else {
            reader.skip_value();
        }
    });
    check_endpoint(endpoint);
}

void read_health(JsonReader& reader, CollectorHealthRecord& health) {
    reader.read_object([&](std::string_view key) {
        if (key == "etwActive") {
            health.etwActive = reader.read_bool();
        } else if (key == "storageAvailable") {
            health.storageAvailable = reader.read_bool();
        } else if (key == "snapshotAvailable") {
            health.snapshotAvailable = reader.read_bool();
        } else if (key == "inputEvents") {
            health.inputEvents = reader.read_unsigned();
        } else if (key == "droppedEvents") {
            health.droppedEvents = reader.read_unsigned();
        } else if (key == "parseFailures") {
            health.parseFailures = reader.read_unsigned();
        } else if (key == "hotFlowCount") {
            health.hotFlowCount = reader.read_unsigned();
        } else if (key == "hotTargetCount") {
            health.hotTargetCount = reader.read_unsigned();
        } else if (key == "liveApplicationCount") {
            health.liveApplicationCount = reader.read_unsigned();
        } else {
            reader.skip_value();
        }
    });
}

void read_flows(JsonReader& reader, std::vector<FlowRecord>& list, std::size_t& filled) {
    reader.read_record_list_over(
        list, filled,
        [](FlowRecord& flow) { renew(flow, &FlowRecord::application, &FlowRecord::local, &FlowRecord::remote); }, {},
        read_flow, [](const FlowRecord& flow) { return flow.id != 0 && !flow.application.empty(); },
        "Flow identity is incomplete");
}

void read_traffic_buckets(JsonReader& reader, std::vector<TrafficBucketRecord>& list, std::size_t& filled) {
    reader.read_record_list_over(
        list, filled, [](TrafficBucketRecord& bucket) { renew(bucket, &TrafficBucketRecord::application); }, {},
        read_traffic_bucket,
        [](const TrafficBucketRecord& bucket) { return !bucket.application.empty() && bucket.utcSecond != 0; },
        "Traffic bucket identity is incomplete");
}

void read_application_aggregates(JsonReader& reader, std::vector<ApplicationAggregateRecord>& list,
                                 std::size_t& filled) {
    reader.read_record_list_over(
        list, filled,
        [](ApplicationAggregateRecord& aggregate) { renew(aggregate, &ApplicationAggregateRecord::application); }, {},
        read_application_aggregate,
        [](const ApplicationAggregateRecord& aggregate) { return !aggregate.application.empty(); },
        "Application aggregate key is empty");
}

void read_application_descriptors(JsonReader& reader, std::vector<ApplicationDescriptorRecord>& list,
                                  std::size_t& filled) {
    reader.read_record_list_over(
        list, filled,
        [](ApplicationDescriptorRecord& descriptor) {
            renew(descriptor, &ApplicationDescriptorRecord::key, &ApplicationDescriptorRecord::displayName,
                  &ApplicationDescriptorRecord::publisher, &ApplicationDescriptorRecord::imagePath,
                  &ApplicationDescriptorRecord::iconPath, &ApplicationDescriptorRecord::productVersion,
                  &ApplicationDescriptorRecord::services);
        },
        {}, read_application_descriptor,
        [](const ApplicationDescriptorRecord& descriptor) { return !descriptor.key.empty(); },
        "Application descriptor key is empty");
}

void read_processes(JsonReader& reader, std::vector<ProcessDescriptorRecord>& list, std::size_t& filled) {
    reader.read_record_list_over(
        list, filled,
        [](ProcessDescriptorRecord& process) {
            renew(process, &ProcessDescriptorRecord::application, &ProcessDescriptorRecord::imagePath,
                  &ProcessDescriptorRecord::userName, &ProcessDescriptorRecord::packageFullName,
                  &ProcessDescriptorRecord::packageFamilyName);
        },
        {}, read_process, [](const ProcessDescriptorRecord&) { return true; }, "");
}

}  // namespace vantrel::client
