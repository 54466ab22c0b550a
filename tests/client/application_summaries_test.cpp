// Application summaries: the join of the live records, the current rates, the fallback
// names, the filter and the sort.
#include "client/application_summaries.h"

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "client/endpoint_address.h"

namespace vantrel::client {
namespace {

constexpr std::uint64_t max_u64 = UINT64_MAX;

FlowRecord open_flow(std::string application, std::string remote_hex, std::uint16_t port = 443) {
    FlowRecord flow;
    flow.id = 1;
    flow.application = std::move(application);
    flow.remote = {4, std::move(remote_hex), 0, port, ""};
    return flow;
}

FlowRecord ended(FlowRecord flow) {
    flow.endedUtc100ns = 99;
    return flow;
}

FlowRecord with_traffic(FlowRecord flow, std::uint64_t sent, std::uint64_t received, std::uint64_t started,
                        std::uint64_t last_activity) {
    flow.bytesSent = sent;
    flow.bytesReceived = received;
    flow.startedUtc100ns = started;
    flow.lastActivityUtc100ns = last_activity;
    return flow;
}

FlowRecord in_state(FlowRecord flow, std::uint8_t foreground_state) {
    flow.lastForegroundState = foreground_state;
    return flow;
}

ApplicationDescriptorRecord descriptor(std::string key, std::string display_name, std::string publisher = "P") {
    ApplicationDescriptorRecord record;
    record.key = std::move(key);
    record.displayName = std::move(display_name);
    record.publisher = std::move(publisher);
    record.imagePath = "C:\\i.exe";
    record.iconPath = "C:\\i.png";
    record.productVersion = "1.2";
    record.signatureStatus = 1;
    record.services = {"S1", "S2"};
    return record;
}

const ApplicationSummary& row_of(const std::vector<ApplicationSummary>& rows, std::string_view key) {
    for (const ApplicationSummary& row : rows) {
        if (row.key == key) {
            return row;
        }
    }
    throw std::logic_error("no row " + std::string(key));
}

TEST(CurrentRatesTest, WeighsTheNewestSecondsOfTheWindow) {
    const struct {
        std::vector<TrafficBucketRecord> samples;
        std::uint64_t newest_second;
        CurrentRates expected;
    } cases[] = {
        {{{"a", 998, 100, 1}, {"a", 999, 200, 2}, {"a", 1000, 400, 4}}, 1000, {275, 3}},
        {{{"a", 1000, 400, 0}, {"a", 998, 100, 0}, {"a", 999, 200, 0}}, 1000, {275, 0}},  // any order
        {{{"a", 1000, 400, 400}}, 1000, {400, 400}},
        {{{"a", 999, 300, 0}, {"a", 1000, 0, 0}}, 1000, {150, 0}},
        {{{"a", 999, 0, 0}, {"a", 1000, 10, 0}}, 1000, {10, 0}},
        {{{"a", 998, 700, 0}, {"a", 1000, 10, 0}}, 1000, {10, 0}},  // a gap ends the seconds used
        {{{"a", 997, 1000, 0}, {"a", 1000, 10, 0}}, 1000, {10, 0}},
        {{{"a", 999, 1, 0}, {"a", 1000, 2, 0}}, 1000, {2, 0}},  // 1.5 rounds away from zero
        {{{"a", 1000, max_u64, 0}, {"a", 1000, 1, 0}}, 1000, {max_u64, 0}},
        {{}, 1000, {0, 0}},
        // Quiet applications whose last buckets the agent still repeats.
        {{{"a", 988, 100, 100}, {"a", 989, 200, 200}, {"a", 990, 400, 400}}, 1000, {0, 0}},
        {{{"a", 997, 400, 0}}, 1000, {0, 0}},
        // Seconds before the window do not count, those inside it do.
        {{{"a", 997, 1000, 0}, {"a", 998, 300, 0}, {"a", 999, 100, 0}}, 1000, {200, 0}},
        {{{"a", 998, 50, 0}}, 1000, {50, 0}},
        {{{"a", 1, 10, 0}, {"a", 2, 20, 0}}, 2, {15, 0}},
    };
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        EXPECT_EQ(estimate_current_rates(cases[i].samples, cases[i].newest_second), cases[i].expected) << "case " << i;
    }
}

TEST(ApplicationSummariesTest, RatesCountOnlyTheModelsNewestSeconds) {
    const std::vector<FlowRecord> flows = {open_flow("busy", "01010101"), open_flow("quiet", "02020202")};
    const std::vector<TrafficBucketRecord> samples = {
        {"quiet", 988, 5, 5},   {"busy", 998, 100, 10}, {"quiet", 989, 5, 5},
        {"busy", 999, 200, 20}, {"quiet", 990, 5, 5},   {"busy", 1000, 400, 40},
    };
    const auto rows = build_application_summaries(flows, samples, {}, {});
    EXPECT_EQ(row_of(rows, "busy").send_rate, 275u);
    EXPECT_EQ(row_of(rows, "busy").receive_rate, 28u);  // 27.5
    EXPECT_EQ(row_of(rows, "quiet").send_rate, 0u);
    EXPECT_EQ(row_of(rows, "quiet").receive_rate, 0u);
}

TEST(ApplicationSummariesTest, AggregateGivesTotalsAndOpenFlowsTheRest) {
    const std::vector<FlowRecord> flows = {
        with_traffic(in_state(open_flow("a", "01010101", 1), 1), 1000, 1000, 1, 1),
        in_state(open_flow("a", "01010101", 2), 2),  // same address, another port: one target
        ended(in_state(open_flow("a", "09090909"), 1)),
    };
    const std::vector<ApplicationAggregateRecord> aggregates = {{"a", 7, 8, 9, 10}, {"a", 50, 60, 70, 80}};
    const auto rows = build_application_summaries(flows, {}, aggregates, {});
    ASSERT_EQ(rows.size(), 1u);
    const ApplicationSummary& row = rows[0];
    EXPECT_EQ(row.bytes_sent, 70u);  // the later aggregate overwrites the first
    EXPECT_EQ(row.bytes_received, 80u);
    EXPECT_EQ(row.first_observed_utc100ns, 50u);
    EXPECT_EQ(row.last_observed_utc100ns, 60u);
    EXPECT_EQ(row.connection_count, 2u);
    EXPECT_EQ(row.target_count, 2u);  // the ended flow's address is a target too
    EXPECT_EQ(row.foreground_state, 1u);
}

TEST(ApplicationSummariesTest, WithoutAggregateEveryFlowAddsUp) {
    const std::vector<FlowRecord> flows = {
        with_traffic(open_flow("a", "01010101"), max_u64 - 1, 5, 300, 400),
        with_traffic(ended(open_flow("a", "02020202")), 7, 6, 200, 900),
        with_traffic(ended(open_flow("a", "03030303")), 0, 0, 0, 100),  // start 0 never lowers the first time
    };
    const auto rows = build_application_summaries(flows, {}, {}, {});
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].bytes_sent, max_u64);
    EXPECT_EQ(rows[0].bytes_received, 11u);
    EXPECT_EQ(rows[0].first_observed_utc100ns, 200u);
    EXPECT_EQ(rows[0].last_observed_utc100ns, 900u);
    EXPECT_EQ(rows[0].connection_count, 1u);
    EXPECT_EQ(rows[0].target_count, 3u);
}

TEST(ApplicationSummariesTest, ForegroundStateAndConnectionsFollowOpenFlowsOnlyTargetsEveryFlow) {
    FlowRecord other_scope = open_flow("scopes", "01010101");
    other_scope.remote.scopeId = 3;
    const std::vector<FlowRecord> flows = {
        in_state(open_flow("fore", "01010101"), 2),
        in_state(open_flow("fore", "02020202"), 1),
        in_state(open_flow("back", "01010101"), 2),
        in_state(open_flow("back", "02020202"), 2),
        in_state(open_flow("mixed", "01010101"), 2),
        in_state(open_flow("mixed", "02020202"), 0),
        ended(in_state(open_flow("ended", "01010101"), 1)),
        open_flow("scopes", "01010101"),
        other_scope,
    };
    const auto rows = build_application_summaries(flows, {}, {}, {});
    EXPECT_EQ(row_of(rows, "fore").foreground_state, 1u);
    EXPECT_EQ(row_of(rows, "back").foreground_state, 2u);
    EXPECT_EQ(row_of(rows, "mixed").foreground_state, 0u);
    EXPECT_EQ(row_of(rows, "ended").foreground_state, 0u);
    EXPECT_EQ(row_of(rows, "ended").connection_count, 0u);
    EXPECT_EQ(row_of(rows, "ended").target_count, 1u);
    EXPECT_EQ(row_of(rows, "scopes").target_count, 2u);
}

TEST(ApplicationSummariesTest, DescriptorFieldsAndTheirAbsence) {
    const std::vector<FlowRecord> flows = {open_flow("file:c:\\x\\named.exe", "01010101"),
                                           open_flow("file:c:\\x\\unnamed.exe", "01010101"),
                                           open_flow("file:c:\\x\\bare.exe", "01010101")};
    const std::vector<ApplicationDescriptorRecord> descriptors = {
        descriptor("file:c:\\x\\named.exe", "Old name"), descriptor("file:c:\\x\\named.exe", "Named"),
        descriptor("file:c:\\x\\unnamed.exe", ""), descriptor("descriptor-only", "D")};
    const std::vector<TrafficBucketRecord> samples = {{"samples-only", 5, 1, 1}};
    const auto rows = build_application_summaries(flows, samples, {}, descriptors);
    ASSERT_EQ(rows.size(), 3u);  // neither a descriptor nor samples alone make a row

    const ApplicationSummary& named = row_of(rows, "file:c:\\x\\named.exe");
    EXPECT_EQ(named.display_name, "Named");  // the later descriptor counts
    EXPECT_EQ(named.publisher, "P");
    EXPECT_EQ(named.image_path, "C:\\i.exe");
    EXPECT_EQ(named.icon_path, "C:\\i.png");
    EXPECT_EQ(named.product_version, "1.2");
    EXPECT_EQ(named.signature_status, 1u);
    EXPECT_EQ(named.services, (std::vector<std::string>{"S1", "S2"}));

    const ApplicationSummary& unnamed = row_of(rows, "file:c:\\x\\unnamed.exe");
    EXPECT_EQ(unnamed.display_name, "unnamed");
    EXPECT_EQ(unnamed.publisher, "P");
    EXPECT_EQ(unnamed.image_path, "C:\\i.exe");

    ApplicationSummary bare;
    bare.key = "file:c:\\x\\bare.exe";
    bare.display_name = "bare";
    bare.signature_status = 3;  // unknown, not trusted
    bare.connection_count = 1;
    bare.target_count = 1;
    EXPECT_EQ(row_of(rows, "file:c:\\x\\bare.exe"), bare);
}

TEST(ApplicationSummariesTest, RowsComeOrderedByNameThenKey) {
    const std::vector<FlowRecord> flows = {open_flow("service:b", "01010101"), open_flow("service:B", "01010101"),
                                           open_flow("service:a", "01010101"), open_flow("service:C", "01010101")};
    const auto rows = build_application_summaries(flows, {}, {}, {});
    std::vector<std::string> keys;
    for (const ApplicationSummary& row : rows) {
        keys.push_back(row.key);
    }
    EXPECT_EQ(keys, (std::vector<std::string>{"service:a", "service:B", "service:b", "service:C"}));
}

// A build into the rows and the workspace of another machine's build gives exactly what a
// build from nothing gives: no text, number or service of the application a reused row
// stood for stays.
TEST(ApplicationSummariesTest, RecycledRowsKeepNothingOfTheirEarlierApplications) {
    const std::vector<FlowRecord> other_flows = {
        in_state(with_traffic(open_flow("file:c:\\x\\named.exe", "02020202"), 7, 8, 9, 10), 1),
        in_state(open_flow("file:c:\\x\\bare.exe", "03030303"), 2), open_flow("service:gone", "04040404"),
        open_flow("service:gone too", "05050505")};
    std::vector<ApplicationDescriptorRecord> other_descriptors = {
        descriptor("file:c:\\x\\named.exe", "Other name", "Other publisher"),
        descriptor("file:c:\\x\\bare.exe", "A name the bare row must not keep"), descriptor("service:gone", "Gone")};
    other_descriptors[1].services = {"Left over"};
    const std::vector<TrafficBucketRecord> other_samples = {{"file:c:\\x\\bare.exe", 5, 100, 200}};
    const std::vector<ApplicationAggregateRecord> other_aggregates = {{"service:gone", 1, 2, 3, 4}};

    const std::vector<FlowRecord> flows = {open_flow("file:c:\\x\\named.exe", "01010101"),
                                           ended(open_flow("file:c:\\x\\bare.exe", "01010101")),
                                           open_flow("service:new", "01010101")};
    const std::vector<ApplicationDescriptorRecord> descriptors = {descriptor("file:c:\\x\\named.exe", "Named")};
    const auto fresh = build_application_summaries(flows, {}, {}, descriptors);
    for (const std::size_t rows_before : {0u, 2u, 4u}) {
        SummaryWorkspace workspace;
        std::vector<ApplicationSummary> recycled = build_application_summaries(
            other_flows, other_samples, other_aggregates, other_descriptors, {}, &workspace);
        recycled.resize(rows_before);
        EXPECT_EQ(build_application_summaries(flows, {}, {}, descriptors, std::move(recycled), &workspace), fresh)
            << rows_before << " rows recycled";
    }
}

TEST(EndpointAddressKeyTest, NamesFamilyAddressAndScopeButNotPort) {
    EXPECT_EQ(endpoint_address_key({4, "c0a80001", 0, 443, "name"}), "4:c0a80001:0");
    EXPECT_EQ(endpoint_address_key({6, "FE800000000000000000000000000001", 4294967295u, 0, ""}),
              "6:FE800000000000000000000000000001:4294967295");
}

TEST(FallbackDisplayNameTest, NamesEachKindOfKey) {
    const struct {
        const char* key;
        const char* expected;
    } cases[] = {
        {"system:unowned-network", "Windows network activity"},
        {"system:kernel", "Windows system"},
        {"system:other", "Unidentified application"},
        {"file:C:\\Program Files\\Tool\\tool.exe", "tool"},
        {"file:c:\\x\\archive.tar.gz", "archive.tar"},
        {"file:c:\\x\\.profile", ".profile"},
        {"file:c:/x/slashed.exe", "slashed"},
        {"file:c:\\x\\stream.exe:zone", "stream"},
        {"file:\\\\server\\share\\shared.exe", "shared"},
        {"file:\\\\server", "Unidentified application"},
        {"file:c:relative.exe", "relative"},
        {"file:", "Unidentified application"},
        {"file:C:", "Unidentified application"},
        {"file:c:\\x\\", "Unidentified application"},
        {"service:Dnscache", "Dnscache"},
        {"service:", ""},
        {"package:Example.Notes_1a2b3c", "Example.Notes"},
        {"package:NoUnderscore", "NoUnderscore"},
        {"package:_leading", ""},
        {"process:42:777", "Unidentified application"},
        {"", "Unidentified application"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(fallback_display_name(c.key), c.expected) << c.key;
    }
}

std::vector<ApplicationSummary> table_rows() {
    const auto row = [](std::string key, std::string name, std::string publisher, std::string image_path,
                        std::uint64_t receive_rate) {
        ApplicationSummary summary;
        summary.key = std::move(key);
        summary.display_name = std::move(name);
        summary.publisher = std::move(publisher);
        summary.image_path = std::move(image_path);
        summary.receive_rate = receive_rate;
        summary.send_rate = 1000 - receive_rate;
        return summary;
    };
    return {
        row("file:c:\\e\\editor.exe", "Writer", "Acme", "C:\\e\\editor.exe", 10),
        row("k2", "\xc3\x89toile", "Soci\xc3\xa9t\xc3\xa9", "", 30),
        row("k1", "beta", "", "", 30),
        row("k0", "Beta", "", "", 30),
        row("k10", "Alpha", "ZED", "", 5),
        row("k1x", "alpha", "", "", 5),
    };
}

std::vector<std::string> keys_of(const std::vector<ApplicationSummary>& rows) {
    std::vector<std::string> keys;
    for (const ApplicationSummary& row : rows) {
        keys.push_back(row.key);
    }
    return keys;
}

// The search of the applications page: display name, publisher, image path or key.
TEST(SummaryQueryTest, FoldsAsciiOnly) {
    const std::vector<ApplicationSummary> rows = table_rows();
    const struct {
        const char* query;
        std::vector<std::string> expected;
    } cases[] = {
        {"", {"file:c:\\e\\editor.exe", "k2", "k1", "k0", "k10", "k1x"}},
        {"EDITOR", {"file:c:\\e\\editor.exe"}},  // the image path and the key
        {"acme", {"file:c:\\e\\editor.exe"}},
        {"zed", {"k10"}},
        {"K1", {"k1", "k10", "k1x"}},
        {"\xc3\x89toile", {"k2"}},
        {"\xc3\xa9toile", {}},  // É and é differ outside ASCII
        {"soci\xc3\xa9t\xc3\xa9", {"k2"}},
        {"SOCI\xc3\x89", {}},
        {"alphabet", {}},
    };
    for (const auto& c : cases) {
        const SummaryQuery query(c.query);
        std::vector<std::string> found;
        for (const ApplicationSummary& row : rows) {
            if (query.matches(row, row.display_name)) {
                found.push_back(row.key);
            }
        }
        EXPECT_EQ(found, c.expected) << c.query;
    }
}

TEST(SortApplicationSummariesTest, OrdersByColumnThenNameThenKey) {
    const struct {
        int column;
        bool descending;
        std::vector<std::string> expected;
    } cases[] = {
        {0, false, {"k10", "k1x", "k0", "k1", "file:c:\\e\\editor.exe", "k2"}},
        {0, true, {"k2", "file:c:\\e\\editor.exe", "k0", "k1", "k10", "k1x"}},
        {1, false, {"k1x", "k0", "k1", "file:c:\\e\\editor.exe", "k2", "k10"}},
        {2, true, {"k0", "k1", "k2", "file:c:\\e\\editor.exe", "k10", "k1x"}},
        {2, false, {"k10", "k1x", "file:c:\\e\\editor.exe", "k0", "k1", "k2"}},
        {3, true, {"k10", "k1x", "file:c:\\e\\editor.exe", "k0", "k1", "k2"}},
        {-1, true, {"k10", "k1x", "k0", "k1", "file:c:\\e\\editor.exe", "k2"}},
        {11, false, {"k10", "k1x", "k0", "k1", "file:c:\\e\\editor.exe", "k2"}},
    };
    for (const auto& c : cases) {
        std::vector<ApplicationSummary> rows = table_rows();
        sort_application_summaries(rows, c.column, c.descending);
        EXPECT_EQ(keys_of(rows), c.expected) << "column " << c.column << (c.descending ? " descending" : "");
    }
}

// Names compared past their first eight bytes, where the sort's quick comparison ends, and
// past a beginning they all share, where it starts: folded, unsigned, a prefix first. The
// build orders its rows by the same rule.
TEST(SortApplicationSummariesTest, NamesOrderByEveryByte) {
    const std::vector<std::string> names = {"Application 10",
                                            "application 1",
                                            "APPLICATION 1",
                                            "Application 2",
                                            "Applicatio",
                                            "Applic",
                                            "",
                                            std::string("Applic\0", 7),
                                            "Application \xc3\x89",
                                            "Application z",
                                            "Application Zebra",
                                            "\x80",
                                            "Application 1\x7f",
                                            "Application 1\x80"};
    const std::vector<std::string> ordered = {"",
                                              "Applic",
                                              std::string("Applic\0", 7),
                                              "Applicatio",
                                              "application 1",
                                              "APPLICATION 1",
                                              "Application 10",
                                              "Application 1\x7f",
                                              "Application 1\x80",
                                              "Application 2",
                                              "Application z",
                                              "Application Zebra",
                                              "Application \xc3\x89",
                                              "\x80"};
    const auto begins_alike = [](const std::string& name) {
        std::string beginning = name.substr(0, 6);
        std::transform(beginning.begin(), beginning.end(), beginning.begin(), [](char byte) {
            return byte >= 'A' && byte <= 'Z' ? static_cast<char>(byte - 'A' + 'a') : byte;
        });
        return beginning == "applic";
    };
    for (const bool all_begin_alike : {false, true}) {
        std::vector<ApplicationSummary> rows;
        std::vector<FlowRecord> flows;
        std::vector<ApplicationDescriptorRecord> descriptors;
        for (std::size_t i = 0; i < names.size(); ++i) {
            if (all_begin_alike && !begins_alike(names[i])) {
                continue;
            }
            ApplicationSummary& row = rows.emplace_back();
            row.key = "k" + std::to_string(100 + i);
            row.display_name = names[i];
            flows.push_back(open_flow(row.key, "01010101"));
            descriptors.push_back(descriptor(row.key, names[i]));
        }
        std::vector<std::string> expected;
        std::copy_if(ordered.begin(), ordered.end(), std::back_inserter(expected),
                     [&](const std::string& name) { return !all_begin_alike || begins_alike(name); });
        const auto names_of = [](const std::vector<ApplicationSummary>& sorted) {
            std::vector<std::string> sorted_names;
            for (const ApplicationSummary& row : sorted) {
                sorted_names.push_back(row.display_name);
            }
            return sorted_names;
        };
        sort_application_summaries(rows, 0, false);
        EXPECT_EQ(names_of(rows), expected) << (all_begin_alike ? "names alike" : "all names");
        if (all_begin_alike) {
            EXPECT_EQ(names_of(build_application_summaries(flows, {}, {}, descriptors)), expected);
        }
    }
}

TEST(SortApplicationSummariesTest, EveryNumberColumnComparesItsField) {
    for (int column = 2; column <= 10; ++column) {
        ApplicationSummary small;
        small.key = "z";  // would come last on the tie rules
        ApplicationSummary large;
        large.key = "a";
        std::uint64_t* const fields[] = {&large.receive_rate,
                                         &large.send_rate,
                                         &large.bytes_sent,
                                         &large.bytes_received,
                                         &large.target_count,
                                         &large.connection_count,
                                         &large.last_observed_utc100ns,
                                         &large.first_observed_utc100ns};
        if (column == 10) {
            large.foreground_state = 2;
        } else {
            *fields[column - 2] = 2;
        }
        std::vector<ApplicationSummary> rows = {large, small};
        sort_application_summaries(rows, column, false);
        EXPECT_EQ(rows[0].key, "z") << "column " << column;
    }
}

}  // namespace
}  // namespace vantrel::client
