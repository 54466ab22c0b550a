#include "agent/host/request_parsers.h"

#include <array>
#include <cstdint>
#include <optional>
#include <random>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "agent/host/json_reader.h"

namespace vantrel {
namespace {

std::string frame(std::string_view type, std::uint64_t sequence, std::string_view payload) {
    return "{\"protocolVersion\":1,\"messageType\":\"" + std::string(type) +
           "\",\"sequence\":" + std::to_string(sequence) + ",\"payload\":{" + std::string(payload) + "}}";
}

constexpr std::string_view desktop_hello =
    R"({"protocolVersion":1,"messageType":"helloRequest","sequence":0,"payload":{"minimumVersion":1,"maximumVersion":1}})";

TEST(RequestParsersTest, HelloAcceptsRangesThatIncludeVersionOne) {
    EXPECT_TRUE(parse_hello_request(desktop_hello));
    const struct {
        const char* name;
        std::string text;
        bool accepted;
    } cases[] = {
        {"wide range", frame("helloRequest", 0, R"("minimumVersion":0,"maximumVersion":7)"), true},
        {"later range", frame("helloRequest", 0, R"("minimumVersion":2,"maximumVersion":3)"), false},
        {"no maximum", frame("helloRequest", 0, R"("minimumVersion":1)"), false},
        {"minimum as a string", frame("helloRequest", 0, R"("minimumVersion":"1","maximumVersion":1)"), false},
        {"sequence 1", frame("helloRequest", 1, R"("minimumVersion":1,"maximumVersion":1)"), false},
        {"type case differs", frame("HelloRequest", 0, R"("minimumVersion":1,"maximumVersion":1)"), false},
        {"duplicated key",
         frame("helloRequest", 0, R"("minimumVersion":1,"maximumVersion":1,"x":{"maximumVersion":1})"), false},
        {"unknown keys are skipped",
         frame("helloRequest", 0, R"("client":"desk","minimumVersion":1,"maximumVersion":1)"), true},
    };
    for (const auto& test : cases) {
        EXPECT_EQ(parse_hello_request(test.text), test.accepted) << test.name;
    }
}

TEST(RequestParsersTest, ProcessModuleRequestNeedsANonZeroProcessAndStartTime) {
    const auto request = parse_process_module_request(
        frame("processModuleRequest", 1, R"("creationTime100ns":133000000000000000,"processId":4294967295)"));
    ASSERT_TRUE(request);
    EXPECT_EQ(request->process_id, 4294967295u);
    EXPECT_EQ(request->creation_time_100ns, 133000000000000000u);

    const std::string refused[] = {
        frame("processModuleRequest", 1, R"("processId":4294967296,"creationTime100ns":1)"),
        frame("processModuleRequest", 1, R"("processId":0,"creationTime100ns":1)"),
        frame("processModuleRequest", 1, R"("processId":4,"creationTime100ns":0)"),
        frame("processModuleRequest", 1, R"("processId":4)"),
        frame("processModuleRequest", 2, R"("processId":4,"creationTime100ns":1)"),
        frame("processModuleRequest", 0, R"("processId":4,"creationTime100ns":1)"),
        frame("helloRequest", 1, R"("processId":4,"creationTime100ns":1)"),
    };
    for (const std::string& text : refused) {
        EXPECT_EQ(parse_process_module_request(text), std::nullopt) << text;
    }
}

TEST(RequestParsersTest, StorageRequestsReadRetentionOnlyWhenSettingIt) {
    const struct {
        std::string text;
        std::optional<StorageRequestKind> kind;
        std::uint32_t retention_days;
    } cases[] = {
        {frame("getStorageStatus", 1, R"("requestId":"r1")"), StorageRequestKind::get_status, 30},
        {frame("getStorageStatus", 1, R"("requestId":"r1","retentionDays":14)"), StorageRequestKind::get_status, 30},
        {frame("clearHistory", 1, R"("requestId":"r1")"), StorageRequestKind::clear_history, 30},
        {frame("setHistoryRetention", 1, R"("requestId":"r1","retentionDays":0)"), StorageRequestKind::set_retention,
         0},
        {frame("setHistoryRetention", 1, R"("requestId":"r1","retentionDays":1)"), StorageRequestKind::set_retention,
         1},
        {frame("setHistoryRetention", 1, R"("requestId":"r1","retentionDays":7)"), StorageRequestKind::set_retention,
         7},
        {frame("setHistoryRetention", 1, R"("retentionDays":30,"requestId":"r1")"), StorageRequestKind::set_retention,
         30},
        {frame("setHistoryRetention", 1, R"("requestId":"r1","retentionDays":14)"), std::nullopt, 0},
        {frame("setHistoryRetention", 1, R"("requestId":"r1","retentionDays":2)"), std::nullopt, 0},
        {frame("setHistoryRetention", 1, R"("requestId":"r1","retentionDays":8)"), std::nullopt, 0},
        {frame("setHistoryRetention", 1, R"("requestId":"r1")"), std::nullopt, 0},
        {frame("getStorageStatus", 1, R"("requestId":"")"), std::nullopt, 0},
        {frame("getStorageStatus", 1, R"("requestId":7)"), std::nullopt, 0},
        {frame("getStorageStatus", 1, R"("requestId":"r1","requestId":"r1")"), std::nullopt, 0},
        {frame("getStorageStatus", 2, R"("requestId":"r1")"), std::nullopt, 0},
        {frame("clearhistory", 1, R"("requestId":"r1")"), std::nullopt, 0},
    };
    for (const auto& test : cases) {
        const auto request = parse_storage_request(test.text);
        ASSERT_EQ(request.has_value(), test.kind.has_value()) << test.text;
        if (request) {
            EXPECT_EQ(request->kind, *test.kind) << test.text;
            EXPECT_EQ(request->request_id, "r1");
            EXPECT_EQ(request->retention_days, test.retention_days) << test.text;
        }
    }
}

TEST(RequestParsersTest, RequestIdEqualToAKeyNameIsAccepted) {
    const auto request = parse_storage_request(frame("getStorageStatus", 1, R"("requestId":"retentionDays")"));
    ASSERT_TRUE(request);
    EXPECT_EQ(request->request_id, "retentionDays");
}

TEST(RequestParsersTest, RecentActivityRequestChecksRangesAndDefaultsTheFilter) {
    const auto payload = [](std::string_view tail) {
        return frame("recentActivityRequest", 1,
                     R"("beforeUtc100ns":500,"beforeId":9223372036854775807,"pageSize":1000,"fromUtc100ns":10,)"
                     R"("toUtc100ns":20)" +
                         std::string(tail));
    };
    const auto request = parse_recent_activity_request(payload(R"(,"statusFilter":2)"));
    ASSERT_TRUE(request);
    EXPECT_EQ(request->before_utc_100ns, 500u);
    EXPECT_EQ(request->before_id, INT64_MAX);
    EXPECT_EQ(request->page_size, 1000u);
    EXPECT_EQ(request->from_utc_100ns, 10u);
    EXPECT_EQ(request->to_utc_100ns, 20u);
    EXPECT_EQ(request->status_filter, 2);

    const struct {
        const char* name;
        std::string text;
        std::optional<std::uint8_t> status_filter;
    } cases[] = {
        {"filter missing", payload(""), 0},
        {"filter as a string", payload(R"(,"statusFilter":"2")"), 0},
        {"filter null", payload(R"(,"statusFilter":null)"), 0},
        {"filter negative", payload(R"(,"statusFilter":-1)"), 0},
        {"filter 3", payload(R"(,"statusFilter":3)"), std::nullopt},
        {"filter twice", payload(R"(,"statusFilter":1,"statusFilter":1)"), std::nullopt},
        {"before id over 2^63 - 1",
         frame("recentActivityRequest", 1,
               R"("beforeUtc100ns":5,"beforeId":9223372036854775808,"pageSize":1,"fromUtc100ns":1,"toUtc100ns":2)"),
         std::nullopt},
        {"page size 0",
         frame("recentActivityRequest", 1,
               R"("beforeUtc100ns":5,"beforeId":0,"pageSize":0,"fromUtc100ns":1,"toUtc100ns":2)"),
         std::nullopt},
        {"page size 1001",
         frame("recentActivityRequest", 1,
               R"("beforeUtc100ns":5,"beforeId":0,"pageSize":1001,"fromUtc100ns":1,"toUtc100ns":2)"),
         std::nullopt},
        {"empty range",
         frame("recentActivityRequest", 1,
               R"("beforeUtc100ns":5,"beforeId":0,"pageSize":1,"fromUtc100ns":2,"toUtc100ns":2)"),
         std::nullopt},
        {"no before", frame("recentActivityRequest", 1, R"("beforeId":0,"pageSize":1,"fromUtc100ns":1,"toUtc100ns":2)"),
         std::nullopt},
    };
    for (const auto& test : cases) {
        const auto parsed = parse_recent_activity_request(test.text);
        ASSERT_EQ(parsed.has_value(), test.status_filter.has_value()) << test.name;
        if (parsed) {
            EXPECT_EQ(parsed->status_filter, *test.status_filter) << test.name;
        }
    }
}

TEST(RequestParsersTest, DecodeAddressHexNeedsTheFamilysExactLength) {
    using Address = std::array<std::uint8_t, 16>;
    const struct {
        std::uint8_t family;
        std::string_view hex;
        std::optional<Address> address;
    } cases[] = {
        {4, "c0a8010a", Address{192, 168, 1, 10}},
        {4, "C0A8010A", Address{192, 168, 1, 10}},
        {6, "20010DB8000000000000000000000001", Address{0x20, 0x01, 0x0d, 0xb8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x01}},
        {0, "000102030405060708090a0b0c0d0e0f", Address{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15}},
        {4, "c0a8010", std::nullopt},
        {4, "c0a8010a0", std::nullopt},
        {4, "20010db8000000000000000000000001", std::nullopt},
        {6, "c0a8010a", std::nullopt},
        {4, "c0a8010g", std::nullopt},
        {4, "+0a8010a", std::nullopt},
        {4, "", std::nullopt},
    };
    for (const auto& test : cases) {
        Address address;
        address.fill(0xEE);
        const bool valid = decode_address_hex(test.family, test.hex, address);
        EXPECT_EQ(valid, test.address.has_value()) << test.hex;
        Address expected;
        expected.fill(0xEE);
        EXPECT_EQ(address, test.address.value_or(expected)) << test.hex;
    }
}

// Mutated valid requests must only ever be refused or parsed into values inside their
// ranges; nothing may throw, crash or read outside the frame.
TEST(RequestParsersTest, MutatedRequestsNeverBreakTheReader) {
    const std::string seeds[] = {
        std::string(desktop_hello),
        frame("processModuleRequest", 1, R"("processId":1234,"creationTime100ns":133000000000000000)"),
        frame("setHistoryRetention", 1, R"("requestId":"a\"b\\c\u00e9","retentionDays":7)"),
        frame("recentActivityRequest", 1,
              R"("beforeUtc100ns":500,"beforeId":3,"pageSize":50,"fromUtc100ns":10,"toUtc100ns":20,"statusFilter":1)"),
        frame("enableNetworkPolicy", 1,
              R"("requestId":"r","policy":{"policyId":"p","scope":2,"applicationKey":"file:c:\\a.exe",)"
              R"("displayName":"A","targetFamily":4,"targetAddressHex":"c0a8010a","sourceSurface":"ui",)"
              R"("imagePaths":["c:\\a.exe","c:\\b.exe"]})"),
    };
    constexpr std::string_view alphabet = "{}[]\",:\\ u0123456789-.eEtrufalsn\x01\x7f\xff\xc3\xa9";
    std::mt19937 random(20240305);
    const auto pick = [&random](std::size_t bound) {
        return std::uniform_int_distribution<std::size_t>(0, bound - 1)(random);
    };
    for (int round = 0; round < 20000; ++round) {
        std::string text = seeds[pick(std::size(seeds))];
        const int mutations = 1 + static_cast<int>(pick(4));
        for (int i = 0; i < mutations && !text.empty(); ++i) {
            const std::size_t at = pick(text.size());
            switch (pick(5)) {
            case 0: text[at] = alphabet[pick(alphabet.size())]; break;
            case 1: text.erase(at, 1 + pick(3)); break;
            case 2: text.insert(at, 1, alphabet[pick(alphabet.size())]); break;
            case 3: text.insert(at, text.substr(at, 1 + pick(12))); break;
            default: text.resize(at); break;
            }
        }
        const std::string_view view(text);
        EXPECT_NO_THROW({
            parse_hello_request(view);
            if (const auto request = parse_process_module_request(view)) {
                EXPECT_NE(request->process_id, 0u);
                EXPECT_NE(request->creation_time_100ns, 0u);
            }
            if (const auto request = parse_storage_request(view)) {
                EXPECT_FALSE(request->request_id.empty());
                EXPECT_LE(request->request_id.size(), max_request_string_bytes);
            }
            if (const auto request = parse_recent_activity_request(view)) {
                EXPECT_LT(request->from_utc_100ns, request->to_utc_100ns);
                EXPECT_GE(request->before_id, 0);
                EXPECT_LE(request->status_filter, 2);
            }
            // The policy object's readers, as the policy request reads it.
            const std::string_view payload = find_json_key(view, "payload").value_or("");
            const std::string_view policy = find_json_key(payload, "policy").value_or("");
            keys_occur_once(policy, {"policyId", "imagePaths"});
            get_string_field(policy, "displayName");
            if (const auto paths = get_string_array_field(policy, "imagePaths")) {
                EXPECT_LE(paths->size(), max_request_array_strings);
            }
        }) << text;
    }
}

}  // namespace
}  // namespace vantrel
