// Process tree rows: the processes with flows and their ancestors, parent links through
// self-references, cycles and missing records, the name fallbacks and the order.
#include "client/process_rows.h"

#include <algorithm>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace vantrel::client {
namespace {

ProcessDescriptorRecord process(std::uint32_t id, std::optional<std::uint32_t> parent_id, std::string image_path = "",
                                std::string application = "app") {
    ProcessDescriptorRecord record;
    record.processId = id;
    record.creationTime100ns = id * 100;
    if (parent_id) {
        record.parentProcessId = *parent_id;
        record.parentCreationTime100ns = *parent_id * 100;
    }
    record.application = std::move(application);
    record.imagePath = std::move(image_path);
    record.userName = "user" + std::to_string(id);
    return record;
}

FlowRecord flow(std::uint32_t process_id, std::string application = "app", std::string remote_hex = "01010101") {
    FlowRecord record;
    record.id = 1;
    record.processId = process_id;
    record.creationTime100ns = process_id * 100;
    record.application = std::move(application);
    record.remote = {4, std::move(remote_hex), 0, 443, ""};
    return record;
}

std::map<std::string, ProcessTreeRow> by_key(const std::vector<ProcessTreeRow>& rows) {
    std::map<std::string, ProcessTreeRow> keyed;
    for (const ProcessTreeRow& row : rows) {
        keyed.emplace(row.key, row);
    }
    EXPECT_EQ(keyed.size(), rows.size()) << "keys repeat";
    return keyed;
}

TEST(ProcessRowsTest, KeysAndFileNames) {
    EXPECT_EQ(process_key(42, 777), "42:777");
    EXPECT_EQ(process_key(4294967295u, 18446744073709551615u), "4294967295:18446744073709551615");
    EXPECT_EQ(file_name_of("C:\\x\\a.exe"), "a.exe");
    EXPECT_EQ(file_name_of("C:/x/b.exe"), "b.exe");
    EXPECT_EQ(file_name_of("plain"), "plain");
    EXPECT_EQ(file_name_of("C:\\x\\"), "");
    EXPECT_EQ(file_name_of(""), "");
}

// 4 (flows) -> 3 (none) -> 2 (flows) -> 1 (none): every ancestor is listed, linked to its
// parent; a process without flows that is nobody's ancestor is not.
TEST(ProcessRowsTest, ListsAncestorsOfProcessesWithFlows) {
    const std::vector<ProcessDescriptorRecord> processes = {
        process(1, std::nullopt, "C:\\Windows\\explorer.exe"), process(2, 1, "C:\\x\\shell.exe"),
        process(3, 2, "C:\\x\\host.exe"), process(4, 3, "C:\\x\\worker.exe"), process(20, 1, "C:\\x\\idle.exe")};
    FlowRecord open = flow(4, "app", "02020202");
    open.bytesSent = 5;
    open.bytesReceived = UINT64_MAX;
    FlowRecord same_address = flow(4, "app", "02020202");
    same_address.bytesReceived = 1;
    FlowRecord ended_elsewhere = flow(4, "app", "03030303");
    ended_elsewhere.endedUtc100ns = 9;
    const std::vector<FlowRecord> flows = {open, flow(2), same_address, ended_elsewhere};

    const auto rows = by_key(build_process_rows(processes, flows, {}, std::nullopt));
    ASSERT_EQ(rows.size(), 4u);
    EXPECT_EQ(rows.at("1:100").parent_key, "");
    EXPECT_TRUE(rows.at("1:100").ancestor_only);
    EXPECT_EQ(rows.at("2:200").parent_key, "1:100");
    EXPECT_FALSE(rows.at("2:200").ancestor_only);
    EXPECT_EQ(rows.at("3:300").parent_key, "2:200");
    EXPECT_TRUE(rows.at("3:300").ancestor_only);
    EXPECT_EQ(rows.at("3:300").connection_count, 0u);
    EXPECT_EQ(rows.at("3:300").target_count, 0u);

    const ProcessTreeRow& worker = rows.at("4:400");
    EXPECT_EQ(worker.parent_key, "3:300");
    EXPECT_EQ(worker.bytes_sent, 5u);
    EXPECT_EQ(worker.bytes_received, UINT64_MAX);
    EXPECT_EQ(worker.connection_count, 2u);
    EXPECT_EQ(worker.target_count, 2u);  // an ended flow to a new address still adds a target
    EXPECT_EQ(worker.user_name, "user4");
    EXPECT_EQ(worker.process_id, 4u);
    EXPECT_EQ(worker.creation_time_100ns, 400u);
}

TEST(ProcessRowsTest, ParentLinksThroughSelfReferencesCyclesAndGaps) {
    ProcessDescriptorRecord no_parent_time = process(12, std::nullopt);
    no_parent_time.parentProcessId = 1;  // a parent id without its creation time links nothing
    const std::vector<ProcessDescriptorRecord> processes = {
        process(1, std::nullopt),
        process(5, 5),  // names itself as parent
        process(6, 7),
        process(7, 6),    // a cycle
        process(8, 9),    // its parent has no record
        process(10, 11),  // its parent has flows but no record
        no_parent_time,
    };
    const std::vector<FlowRecord> flows = {flow(5), flow(6), flow(8), flow(10), flow(11), flow(12), flow(13)};

    const auto rows = by_key(build_process_rows(processes, flows, {}, std::nullopt));
    EXPECT_EQ(rows.size(), 6u);  // 11 and 13 have no record, 1 is nobody's ancestor
    EXPECT_EQ(rows.at("5:500").parent_key, "");
    EXPECT_EQ(rows.at("6:600").parent_key, "7:700");
    EXPECT_EQ(rows.at("7:700").parent_key, "6:600");
    EXPECT_TRUE(rows.at("7:700").ancestor_only);
    EXPECT_EQ(rows.at("8:800").parent_key, "");
    EXPECT_EQ(rows.at("10:1000").parent_key, "11:1100");
    EXPECT_EQ(rows.at("12:1200").parent_key, "");
}

TEST(ProcessRowsTest, ApplicationFilterKeepsAncestorsOfAnyApplication) {
    const std::vector<ProcessDescriptorRecord> processes = {process(1, std::nullopt, "", "other"),
                                                            process(2, 1, "", "other"), process(3, 2)};
    const std::vector<FlowRecord> flows = {flow(1, "other"), flow(2, "other"), flow(3, "mine"), flow(3, "other")};
    const auto rows = by_key(build_process_rows(processes, flows, {}, "mine"));
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_TRUE(rows.at("1:100").ancestor_only);
    EXPECT_TRUE(rows.at("2:200").ancestor_only);
    EXPECT_EQ(rows.at("2:200").application_key, "other");  // its own record's, without flows
    EXPECT_FALSE(rows.at("3:300").ancestor_only);
    EXPECT_EQ(rows.at("3:300").application_key, "mine");  // its first considered flow's
    EXPECT_EQ(rows.at("3:300").connection_count, 1u);

    EXPECT_TRUE(build_process_rows(processes, flows, {}, "none").empty());
}

TEST(ProcessRowsTest, NamesFallBackFromImageToSummaryToProcessId) {
    ApplicationSummary summary;
    summary.key = "described";
    summary.display_name = "Described App";
    summary.icon_path = "C:\\icons\\d.png";
    const std::vector<ApplicationSummary> summaries = {summary};
    ProcessDescriptorRecord exited = process(4, std::nullopt, "C:\\x\\gone.exe", "undescribed");
    exited.observedExitUtc100ns = 1;
    const std::vector<ProcessDescriptorRecord> processes = {process(1, std::nullopt, "C:\\x\\tool.exe", "described"),
                                                            process(2, std::nullopt, "", "described"),
                                                            process(3, std::nullopt, "", "undescribed"), exited};
    const std::vector<FlowRecord> flows = {flow(1, "described"), flow(2, "described"), flow(3, "undescribed"),
                                           flow(4, "undescribed")};
    const auto rows = by_key(build_process_rows(processes, flows, summaries, std::nullopt));

    const struct {
        const char* key;
        const char* name;
        const char* application_name;
        const char* icon_path;
        bool exited;
    } cases[] = {
        {"1:100", "tool.exe", "Described App", "C:\\icons\\d.png", false},
        {"2:200", "Described App", "Described App", "C:\\icons\\d.png", false},
        {"3:300", "Process 3", "", "", false},
        {"4:400", "gone.exe", "gone.exe", "C:\\x\\gone.exe", true},
    };
    for (const auto& c : cases) {
        const ProcessTreeRow& row = rows.at(c.key);
        EXPECT_EQ(row.name, c.name) << c.key;
        EXPECT_EQ(row.application_name, c.application_name) << c.key;
        EXPECT_EQ(row.icon_path, c.icon_path) << c.key;
        EXPECT_EQ(row.exited, c.exited) << c.key;
        EXPECT_FALSE(row.spare_flag) << c.key;
    }
}

// Siblings by name in byte order (upper case first), equal names by key, so that the
// same processes always give the same order whatever order they arrive in.
TEST(ProcessRowsTest, OrdersByParentKeyThenNameThenKey) {
    std::vector<ProcessDescriptorRecord> processes = {
        process(1, std::nullopt, "C:\\root.exe"),
        process(9, 1, "C:\\b.exe"),
        process(31, 1, "C:\\a.exe"),
        process(30, 1, "C:\\a.exe"),
        process(4, 1, "C:\\B.exe"),
        process(5, 9, "C:\\c.exe"),
        process(2, std::nullopt, "C:\\z.exe"),
    };
    std::vector<FlowRecord> flows;
    for (const ProcessDescriptorRecord& record : processes) {
        flows.push_back(flow(record.processId));
    }
    const std::vector<std::string> expected = {"1:100", "2:200", "4:400", "30:3000", "31:3100", "9:900", "5:500"};
    for (int pass = 0; pass < 2; ++pass) {
        std::vector<std::string> keys;
        for (const ProcessTreeRow& row : build_process_rows(processes, flows, {}, std::nullopt)) {
            keys.push_back(row.key);
        }
        EXPECT_EQ(keys, expected) << "pass " << pass;
        std::reverse(processes.begin(), processes.end());
        std::reverse(flows.begin(), flows.end());
    }
}

// Refreshes in which processes leave and come back, each built over the rows of the one before
// (the first over rows with every field set otherwise): the same rows in the same order as a
// build into a new list, the image paths written into the buffers the earlier rows had.
TEST(ProcessRowsTest, ReusedRowsGiveTheSameRowsInTheBuffersTheyHad) {
    ProcessDescriptorRecord exited = process(4, std::nullopt, "C:\\Tools\\tool4.exe", "fourth");
    exited.observedExitUtc100ns = 1;
    const std::vector<ProcessDescriptorRecord> processes = {
        process(1, std::nullopt, "C:\\Tools\\tool1.exe"), process(2, 1, "C:\\Tools\\tool2.exe"),
        process(3, 1, "C:\\Tools\\tool3.exe"), exited, process(5, 4, "C:\\Tools\\tool5.exe", "fourth")};
    ApplicationSummary fourth;
    fourth.key = "fourth";
    fourth.display_name = "The Fourth";
    fourth.icon_path = "C:\\Icons\\fourth.png";
    const std::vector<ApplicationSummary> summaries = {fourth};
    const std::vector<FlowRecord> every = {flow(2), flow(3, "app", "02020202"), flow(4, "fourth"), flow(5, "fourth")};
    const std::vector<FlowRecord> fewer = {flow(2), flow(4, "fourth")};  // 3 and 5 leave
    const std::vector<FlowRecord> back = {flow(5, "fourth"), flow(3), flow(2, "fourth"), flow(4, "fourth")};
    const struct {
        const char* name;
        const std::vector<FlowRecord>* flows;
        std::optional<std::string_view> application;
    } refreshes[] = {
        {"every process", &every, std::nullopt},
        {"two leave", &fewer, std::nullopt},
        {"they come back, one under another application", &back, std::nullopt},
        {"one application's", &back, "fourth"},
        {"every process again", &every, std::nullopt},
    };
    std::vector<ProcessTreeRow> previous = build_process_rows(processes, every, summaries, std::nullopt);
    for (ProcessTreeRow& row : previous) {
        row.parent_key = "7:700";
        row.application_name = "stale";
        row.bytes_sent = 99;
        row.ancestor_only = !row.ancestor_only;
        row.spare_flag = true;
        row.exited = !row.exited;
    }
    for (const auto& refresh : refreshes) {
        SCOPED_TRACE(refresh.name);
        std::set<const char*> earlier;
        for (const ProcessTreeRow& row : previous) {
            earlier.insert(row.image_path.data());
        }
        const std::size_t spare = previous.size();
        std::vector<ProcessTreeRow> rows =
            build_process_rows(processes, *refresh.flows, summaries, refresh.application, std::move(previous));
        EXPECT_EQ(rows, build_process_rows(processes, *refresh.flows, summaries, refresh.application));
        const auto reused = std::count_if(rows.begin(), rows.end(), [&](const ProcessTreeRow& row) {
            return earlier.contains(row.image_path.data());
        });
        EXPECT_EQ(static_cast<std::size_t>(reused), std::min(spare, rows.size()));
        previous = std::move(rows);
    }
}

TEST(ProcessRowsTest, FirstRecordOfAProcessCounts) {
    const std::vector<ProcessDescriptorRecord> processes = {process(1, std::nullopt, "C:\\first.exe"),
                                                            process(1, std::nullopt, "C:\\second.exe")};
    const auto rows = build_process_rows(processes, std::vector<FlowRecord>{flow(1)}, {}, std::nullopt);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].name, "first.exe");
}

}  // namespace
}  // namespace vantrel::client
