// Building the process tree rows.
#include "client/process_rows.h"

#include <algorithm>
#include <tuple>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "base/saturating_math.h"
#include "base/stable_hash.h"
#include "client/endpoint_address.h"

namespace vantrel::client {
namespace {

// A process instance: what a process key names, kept as numbers until a row needs its text.
struct ProcessInstance {
    std::uint32_t process_id = 0;
    std::uint64_t creation_time_100ns = 0;

    friend bool operator==(const ProcessInstance&, const ProcessInstance&) = default;
};

struct ProcessInstanceHash {
    std::size_t operator()(const ProcessInstance& instance) const noexcept {
        StableHash hash;
        hash.add(instance.process_id);
        hash.add(instance.creation_time_100ns);
        return static_cast<std::size_t>(hash.value());
    }
};

template <typename Value>
using InstanceMap = std::unordered_map<ProcessInstance, Value, ProcessInstanceHash>;
using InstanceSet = std::unordered_set<ProcessInstance, ProcessInstanceHash>;

// What one process's considered flows add up to.
struct ProcessTraffic {
    ProcessInstance instance;
    const FlowRecord* first_flow = nullptr;
    std::uint64_t bytes_sent = 0;
    std::uint64_t bytes_received = 0;
    std::uint64_t target_count = 0;
    std::uint64_t connection_count = 0;
};

std::optional<ProcessInstance> parent_of(const ProcessDescriptorRecord& record) {
    if (!record.parentCreationTime100ns) {
        return std::nullopt;
    }
    return ProcessInstance{record.parentProcessId, *record.parentCreationTime100ns};
}

// The processes of the considered flows and their known ancestors, in the order they are
// first met.
class IncludedProcesses {
public:
    IncludedProcesses(const InstanceMap<const ProcessDescriptorRecord*>& records, std::size_t expected)
        : records_(records) {
        order_.reserve(expected);
        included_.reserve(expected);
        walked_.reserve(expected);
    }

    void add(const ProcessInstance& instance) {
        if (included_.insert(instance).second) {
            order_.push_back(instance);
        }
    }

    // Adds each known ancestor of `start`. A parent link that is missing, names an unknown
    // process or the process itself ends the walk; so does a process walked before (by
    // this walk or an earlier one, whose ancestors are then included already), which also
    // ends parent cycles.
    void add_ancestors(ProcessInstance start) {
        for (ProcessInstance current = start; walked_.insert(current).second;) {
            const auto record = records_.find(current);
            if (record == records_.end()) {
                return;
            }
            const std::optional<ProcessInstance> parent = parent_of(*record->second);
            if (!parent || *parent == current || !records_.contains(*parent)) {
                return;
            }
            add(*parent);
            current = *parent;
        }
    }

    bool contains(const ProcessInstance& instance) const { return included_.contains(instance); }
    const std::vector<ProcessInstance>& in_order() const { return order_; }

private:
    const InstanceMap<const ProcessDescriptorRecord*>& records_;
    std::vector<ProcessInstance> order_;
    InstanceSet included_;
    InstanceSet walked_;
};

ProcessTreeRow make_row(const ProcessDescriptorRecord& record, const ProcessTraffic* traffic,
                        const std::unordered_map<std::string_view, const ApplicationSummary*>& summary_of,
                        const IncludedProcesses& included) {
    ProcessTreeRow row;
    row.key = process_key(record.processId, record.creationTime100ns);
    const ProcessInstance own{record.processId, record.creationTime100ns};
    if (const std::optional<ProcessInstance> parent = parent_of(record);
        parent && *parent != own && included.contains(*parent)) {
        row.parent_key = process_key(parent->process_id, parent->creation_time_100ns);
    }
    row.application_key = traffic != nullptr ? traffic->first_flow->application : record.application;
    const auto found = summary_of.find(row.application_key);
    const ApplicationSummary* summary = found == summary_of.end() ? nullptr : found->second;
    const std::string_view image_file_name = file_name_of(record.imagePath);
    if (!record.imagePath.empty()) {
        row.name = image_file_name;
    } else if (summary != nullptr) {
        row.name = summary->display_name;
    } else {
        row.name = "Process " + std::to_string(record.processId);
    }
    row.application_name = summary != nullptr ? summary->display_name : std::string(image_file_name);
    row.icon_path = summary != nullptr ? summary->icon_path : record.imagePath;
    row.image_path = record.imagePath;
    row.user_name = record.userName;
    row.process_id = record.processId;
    row.creation_time_100ns = record.creationTime100ns;
    if (traffic != nullptr) {
        row.bytes_sent = traffic->bytes_sent;
        row.bytes_received = traffic->bytes_received;
        row.target_count = traffic->target_count;
        row.connection_count = traffic->connection_count;
    }
    row.ancestor_only = traffic == nullptr;
    row.exited = record.observedExitUtc100ns.has_value();
    return row;
}

}  // namespace

std::vector<ProcessTreeRow> build_process_rows(std::span<const ProcessDescriptorRecord> processes,
                                               std::span<const FlowRecord> flows,
                                               std::span<const ApplicationSummary> summaries,
                                               std::optional<std::string_view> application_key) {
    InstanceMap<const ProcessDescriptorRecord*> record_of;
    record_of.reserve(processes.size());
    for (const ProcessDescriptorRecord& record : processes) {
        record_of.try_emplace({record.processId, record.creationTime100ns}, &record);  // the first one counts
    }
    std::unordered_map<std::string_view, const ApplicationSummary*> summary_of;
    summary_of.reserve(summaries.size());
    for (const ApplicationSummary& summary : summaries) {
        summary_of.try_emplace(summary.key, &summary);
    }

    std::vector<ProcessTraffic> traffic;  // in the order of the processes' first flows
    InstanceMap<std::size_t> traffic_of;
    traffic_of.reserve(processes.size());
    EndpointAddressSet targets(flows.size());
    for (const FlowRecord& flow : flows) {
        if (application_key && flow.application != *application_key) {
            continue;
        }
        const ProcessInstance instance{flow.processId, flow.creationTime100ns};
        const auto [entry, inserted] = traffic_of.try_emplace(instance, traffic.size());
        if (inserted) {
            traffic.push_back({instance, &flow});
        }
        ProcessTraffic& sums = traffic[entry->second];
        sums.bytes_sent = saturating_add(sums.bytes_sent, flow.bytesSent);
        sums.bytes_received = saturating_add(sums.bytes_received, flow.bytesReceived);
        if (targets.insert(entry->second, flow.remote)) {
            ++sums.target_count;
        }
        if (!flow.endedUtc100ns) {
            ++sums.connection_count;
        }
    }

    IncludedProcesses included(record_of, traffic.size() + processes.size());
    for (const ProcessTraffic& sums : traffic) {
        included.add(sums.instance);
    }
    for (const ProcessTraffic& sums : traffic) {
        included.add_ancestors(sums.instance);
    }

    std::vector<ProcessTreeRow> rows;
    rows.reserve(included.in_order().size());
    for (const ProcessInstance& instance : included.in_order()) {
        const auto record = record_of.find(instance);
        if (record == record_of.end()) {
            continue;
        }
        const auto sums = traffic_of.find(instance);
        rows.push_back(make_row(*record->second, sums == traffic_of.end() ? nullptr : &traffic[sums->second],
                                summary_of, included));
    }
    std::sort(rows.begin(), rows.end(), [](const ProcessTreeRow& left, const ProcessTreeRow& right) {
        return std::tie(left.parent_key, left.name, left.key) < std::tie(right.parent_key, right.name, right.key);
    });
    return rows;
}

std::string process_key(std::uint32_t process_id, std::uint64_t creation_time_100ns) {
    std::string key = std::to_string(process_id);
    key.push_back(':');
    key.append(std::to_string(creation_time_100ns));
    return key;
}

std::string_view file_name_of(std::string_view path) {
    const std::size_t last_separator = path.find_last_of("\\/");
    return last_separator == std::string_view::npos ? path : path.substr(last_separator + 1);
}

}  // namespace vantrel::client
