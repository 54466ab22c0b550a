// The flat, ordered rows of the desktop's process tree: every process with flows and each
// known ancestor of one, each row naming its parent's key so the desktop can nest them.
// Pure functions of their inputs; the desktop calls them on the UI thread.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "client/application_summaries.h"
#include "client/live_records.h"

namespace vantrel::client {

// Texts are UTF-8.
struct ProcessTreeRow {
    std::string key;               // process_key of the process
    std::string parent_key;        // the parent's key when the parent is listed too; else empty
    std::string name;              // the image's file name, else the application's name, else "Process <id>"
    std::string application_name;  // the summary's display name, else the image's file name
    std::string application_key;
    std::string icon_path;  // the summary's, else the image path
    std::string image_path;
    std::string user_name;
    std::uint32_t process_id = 0;
    std::uint64_t creation_time_100ns = 0;  // 0 when the agent did not know it
    std::uint64_t bytes_sent = 0;           // over the process's flows
    std::uint64_t bytes_received = 0;
    std::uint64_t target_count = 0;      // distinct remote addresses of all its flows
    std::uint64_t connection_count = 0;  // its open flows
    bool ancestor_only = false;          // listed only as an ancestor: no flows of its own
    bool spare_flag = false;             // never set here; carried by copies and comparisons
    bool exited = false;                 // the agent saw the process exit

    friend bool operator==(const ProcessTreeRow&, const ProcessTreeRow&) = default;
};

// The rows of every process that has flows (only flows of `application_key` when one is
// given) and of its ancestors, ordered by parent key, then name, then key, all in byte
// order: the same input always gives the same order. A process missing from `processes`
// gives no row, even when it has flows. `recycled` takes rows of an earlier build that are no
// longer needed: the new rows are written over them, reusing the list's memory and the
// buffers of their texts, so that a refresh each second does not allocate them all anew.
// What they held counts for nothing.
std::vector<ProcessTreeRow> build_process_rows(std::span<const ProcessDescriptorRecord> processes,
                                               std::span<const FlowRecord> flows,
                                               std::span<const ApplicationSummary> summaries,
                                               std::optional<std::string_view> application_key,
                                               std::vector<ProcessTreeRow> recycled = {});

// "<process id>:<creation time>", both in decimal: "42:777".
std::string process_key(std::uint32_t process_id, std::uint64_t creation_time_100ns);

// The part of `path` after its last "\" or "/"; the whole of it without either.
std::string_view file_name_of(std::string_view path);

}  // namespace vantrel::client
