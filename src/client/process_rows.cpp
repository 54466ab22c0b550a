// Building the process tree rows.
#include "client/process_rows.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <functional>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "base/position_table.h"
#include "base/saturating_math.h"
#include "base/stable_hash.h"
#include "client/endpoint_address.h"
#include "client/row_order.h"

namespace vantrel::client {
namespace {

// A process instance: what a process key names, kept as numbers until a row needs its text.
struct ProcessInstance {
    std::uint32_t process_id = 0;
    std::uint64_t creation_time_100ns = 0;

    friend bool operator==(const ProcessInstance&, const ProcessInstance&) = default;
};

// Byte by byte, so that every byte reaches the low bits that pick a table slot (process
// ids share their low bits: they are multiples of 4).
std::uint64_t instance_hash(const ProcessInstance& instance) noexcept {
    StableHash hash;
    for (int shift = 0; shift < 32; shift += 8) {
        hash.add(instance.process_id >> shift & 0xFF);
    }
    for (int shift = 0; shift < 64; shift += 8) {
        hash.add(instance.creation_time_100ns >> shift & 0xFF);
    }
    return hash.value();
}

// Everything known of one process instance: its record, its considered flows and whether
// it is listed. One map of these serves every join of the build.
struct ProcessEntry {
    ProcessInstance instance;
    const ProcessDescriptorRecord* record = nullptr;  // the first one of the instance; none when it is missing
    const FlowRecord* first_flow = nullptr;           // none: no considered flows
    std::uint64_t bytes_sent = 0;
    std::uint64_t bytes_received = 0;
    std::uint64_t target_count = 0;
    std::uint64_t connection_count = 0;
    bool included = false;
    bool walked = false;  // its ancestors are included
};

std::uint64_t key_hash(std::string_view key) noexcept {
    return std::hash<std::string_view>{}(key);
}

// The summaries by application key. Lives on the stack of one build.
class SummaryIndex {
    // Whether the summary at a position has `key`.
    struct KeyMatches {
        std::span<const ApplicationSummary> summaries;
        std::string_view key;
        bool operator()(std::uint32_t position) const { return summaries[position].key == key; }
    };

public:
    explicit SummaryIndex(std::span<const ApplicationSummary> summaries)
        : summaries_(summaries), index_(summaries.size(), HashOfSummary{summaries}) {
        for (std::uint32_t position = 0; position < summaries.size(); ++position) {
            const std::string_view key = summaries[position].key;
            index_.insert(key_hash(key), position, KeyMatches{summaries, key});  // the first of a key counts
        }
    }

    const ApplicationSummary* find(std::string_view key) const {
        const std::optional<std::uint32_t> position = index_.find(key_hash(key), KeyMatches{summaries_, key});
        return position ? &summaries_[*position] : nullptr;
    }

private:
    struct HashOfSummary {
        std::span<const ApplicationSummary> summaries;
        std::uint64_t operator()(std::uint32_t position) const noexcept { return key_hash(summaries[position].key); }
    };

    std::span<const ApplicationSummary> summaries_;
    PositionTable<HashOfSummary> index_;
};

std::optional<ProcessInstance> parent_of(const ProcessDescriptorRecord& record) {
    if (!record.parentCreationTime100ns) {
        return std::nullopt;
    }
    return ProcessInstance{record.parentProcessId, *record.parentCreationTime100ns};
}

// The processes of the considered flows and their known ancestors, in the order they are
// first met. Owns the entries; the builder fills them and reads them back. Lives on the
// stack of one build (the index points into it).
class ProcessIndex {
    // Whether the entry at a position is of `instance`.
    struct InstanceMatches {
        const std::vector<ProcessEntry>* entries;  // not owned: the index's own
        ProcessInstance instance;
        bool operator()(std::uint32_t position) const { return (*entries)[position].instance == instance; }
    };

public:
    explicit ProcessIndex(std::size_t expected) : position_of_(expected, HashOfEntry{&entries_}) {
        entries_.reserve(expected);
    }
    ProcessIndex(const ProcessIndex&) = delete;
    ProcessIndex& operator=(const ProcessIndex&) = delete;

    // The entry of `instance`, made on first sight. The reference lasts until the next call.
    ProcessEntry& entry(const ProcessInstance& instance) {
        const auto [position, added] = position_of_.insert(
            instance_hash(instance), static_cast<std::uint32_t>(entries_.size()), InstanceMatches{&entries_, instance});
        if (added) {
            entries_.push_back({instance});
        }
        return entries_[position];
    }

    const ProcessEntry* find(const ProcessInstance& instance) const {
        const std::optional<std::uint32_t> position = find_position(instance);
        return position ? &entries_[*position] : nullptr;
    }

    // Where the entry lies: a number that names it for the rest of the build.
    std::size_t position(const ProcessEntry& entry) const { return static_cast<std::size_t>(&entry - entries_.data()); }

    void include(ProcessEntry& entry) {
        if (!entry.included) {
            entry.included = true;
            included_.push_back(position(entry));
        }
    }

    // Includes each known ancestor of the entry at `start`. A parent link that is missing,
    // names a process without a record or the process itself ends the walk; so does a
    // process walked before (by this walk or an earlier one, whose ancestors are then
    // included already), which also ends parent cycles.
    void include_ancestors(std::size_t start) {
        for (ProcessEntry* current = &entries_[start]; !current->walked && current->record != nullptr;) {
            current->walked = true;
            const std::optional<ProcessInstance> parent = parent_of(*current->record);
            if (!parent || *parent == current->instance) {
                return;
            }
            const std::optional<std::uint32_t> position = find_position(*parent);
            if (!position || entries_[*position].record == nullptr) {
                return;
            }
            current = &entries_[*position];
            include(*current);
        }
    }

    // The positions of the included entries, those with flows first.
    const std::vector<std::size_t>& included() const { return included_; }
    const ProcessEntry& at(std::size_t position) const { return entries_[position]; }

private:
    struct HashOfEntry {
        const std::vector<ProcessEntry>* entries;  // not owned: the index's own
        std::uint64_t operator()(std::uint32_t position) const noexcept {
            return instance_hash((*entries)[position].instance);
        }
    };

    std::optional<std::uint32_t> find_position(const ProcessInstance& instance) const {
        return position_of_.find(instance_hash(instance), InstanceMatches{&entries_, instance});
    }

    std::vector<ProcessEntry> entries_;
    PositionTable<HashOfEntry> position_of_;
    std::vector<std::size_t> included_;
};

// `text` becomes process_key of the two numbers, in the buffer it has.
void write_process_key(std::string& text, std::uint32_t process_id, std::uint64_t creation_time_100ns) {
    std::array<char, 32> digits{};
    char* end = std::to_chars(digits.data(), digits.data() + digits.size(), process_id).ptr;
    *end++ = ':';
    end = std::to_chars(end, digits.data() + digits.size(), creation_time_100ns).ptr;
    text.assign(digits.data(), end);
}

// Every field of `row` is written, so that a row of an earlier build serves with the buffers of
// its texts, whatever it held.
void write_row(ProcessTreeRow& row, const ProcessEntry& entry, const SummaryIndex& summary_of,
               const ProcessIndex& index) {
    const ProcessDescriptorRecord& record = *entry.record;
    write_process_key(row.key, record.processId, record.creationTime100ns);
    row.parent_key.clear();
    if (const std::optional<ProcessInstance> parent = parent_of(record); parent && *parent != entry.instance) {
        if (const ProcessEntry* parent_entry = index.find(*parent); parent_entry && parent_entry->included) {
            write_process_key(row.parent_key, parent->process_id, parent->creation_time_100ns);
        }
    }
    row.application_key = entry.first_flow != nullptr ? entry.first_flow->application : record.application;
    const ApplicationSummary* summary = summary_of.find(row.application_key);
    const std::string_view image_file_name = file_name_of(record.imagePath);
    if (!record.imagePath.empty()) {
        row.name = image_file_name;
    } else if (summary != nullptr) {
        row.name = summary->display_name;
    } else {
        row.name = "Process ";
        row.name += std::to_string(record.processId);
    }
    if (summary != nullptr) {
        row.application_name = summary->display_name;
    } else {
        row.application_name = image_file_name;
    }
    row.icon_path = summary != nullptr ? summary->icon_path : record.imagePath;
    row.image_path = record.imagePath;
    row.user_name = record.userName;
    row.process_id = record.processId;
    row.creation_time_100ns = record.creationTime100ns;
    row.bytes_sent = entry.bytes_sent;
    row.bytes_received = entry.bytes_received;
    row.target_count = entry.target_count;
    row.connection_count = entry.connection_count;
    row.ancestor_only = entry.first_flow == nullptr;
    row.spare_flag = false;
    row.exited = record.observedExitUtc100ns.has_value();
}

}  // namespace

std::vector<ProcessTreeRow> build_process_rows(std::span<const ProcessDescriptorRecord> processes,
                                               std::span<const FlowRecord> flows,
                                               std::span<const ApplicationSummary> summaries,
                                               std::optional<std::string_view> application_key,
                                               std::vector<ProcessTreeRow> recycled) {
    ProcessIndex index(processes.size());
    for (const ProcessDescriptorRecord& record : processes) {
        ProcessEntry& entry = index.entry({record.processId, record.creationTime100ns});
        if (entry.record == nullptr) {
            entry.record = &record;
        }
    }
    const SummaryIndex summary_of(summaries);

    EndpointAddressSet targets(flows.size());
    for (const FlowRecord& flow : flows) {
        if (application_key && flow.application != *application_key) {
            continue;
        }
        ProcessEntry& entry = index.entry({flow.processId, flow.creationTime100ns});
        if (entry.first_flow == nullptr) {
            entry.first_flow = &flow;
            index.include(entry);
        }
        entry.bytes_sent = saturating_add(entry.bytes_sent, flow.bytesSent);
        entry.bytes_received = saturating_add(entry.bytes_received, flow.bytesReceived);
        if (targets.insert(index.position(entry), flow.remote)) {
            ++entry.target_count;
        }
        if (!flow.endedUtc100ns) {
            ++entry.connection_count;
        }
    }
    // The processes with flows come first; the walks append their ancestors.
    const std::size_t active_count = index.included().size();
    for (std::size_t i = 0; i < active_count; ++i) {
        index.include_ancestors(index.included()[i]);
    }

    std::vector<ProcessTreeRow> rows = std::move(recycled);
    rows.reserve(index.included().size());
    std::size_t written = 0;
    for (const std::size_t position : index.included()) {
        if (const ProcessEntry& entry = index.at(position); entry.record != nullptr) {
            if (written == rows.size()) {
                rows.emplace_back();
            }
            write_row(rows[written++], entry, summary_of, index);
        }
    }
    rows.resize(written);
    sort_rows(rows, [](const ProcessTreeRow& left, const ProcessTreeRow& right) {
        int order = compare_text(left.parent_key, right.parent_key);
        if (order == 0) {
            order = compare_text(left.name, right.name);
        }
        return (order != 0 ? order : compare_text(left.key, right.key)) < 0;
    });
    return rows;
}

std::string process_key(std::uint32_t process_id, std::uint64_t creation_time_100ns) {
    std::string key;
    write_process_key(key, process_id, creation_time_100ns);
    return key;
}

std::string_view file_name_of(std::string_view path) {
    const std::size_t last_separator = path.find_last_of("\\/");
    return last_separator == std::string_view::npos ? path : path.substr(last_separator + 1);
}

}  // namespace vantrel::client
