#include "agent/collection/dns_client_decoder.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

namespace vantrel {
namespace {

// Properties of one event as TDH would return them.
class TableProperties final : public EventPropertyReader {
public:
    std::optional<std::vector<std::uint8_t>> read(const wchar_t* name) const override {
        const auto found = values.find(name);
        return found == values.end() ? std::nullopt : std::optional(found->second);
    }

    std::map<std::wstring, std::vector<std::uint8_t>> values;
};

std::vector<std::uint8_t> text(std::wstring_view value) {
    std::vector<std::uint8_t> bytes;
    for (const wchar_t unit : value) {
        bytes.push_back(static_cast<std::uint8_t>(unit));
        bytes.push_back(static_cast<std::uint8_t>(unit >> 8));
    }
    bytes.insert(bytes.end(), {0, 0});
    return bytes;
}

std::vector<std::uint8_t> number(std::uint32_t value) {
    return {static_cast<std::uint8_t>(value), static_cast<std::uint8_t>(value >> 8),
            static_cast<std::uint8_t>(value >> 16), static_cast<std::uint8_t>(value >> 24)};
}

constexpr std::int64_t event_time = 133500000000000000;
constexpr std::uint32_t header_pid = 800;

TableProperties answer(std::wstring_view name, std::wstring_view results) {
    TableProperties properties;
    properties.values[L"QueryName"] = text(name);
    properties.values[L"QueryResults"] = text(results);
    properties.values[L"QueryStatus"] = number(0);
    properties.values[L"ClientPID"] = number(4321);
    return properties;
}

std::optional<DnsResolutionEvent> decode(const TableProperties& properties, std::uint16_t id = 3008) {
    return DnsClientDecoder::decode(id, header_pid, event_time, properties);
}

const Endpoint example_v4 = make_ipv4_endpoint({93, 184, 216, 34}, 0);

TEST(DnsClientDecoderTest, DecodesACompletedQuery) {
    const auto event = decode(answer(L"Example.COM.", L"93.184.216.34;"));

    ASSERT_TRUE(event);
    EXPECT_EQ(event->pid, 4321u);
    EXPECT_EQ(event->utc_time_100ns, event_time);
    EXPECT_EQ(event->query_name, L"example.com");
    EXPECT_EQ(event->addresses, std::vector<Endpoint>{example_v4});
}

TEST(DnsClientDecoderTest, AcceptsOnlyAnswerEventIds) {
    const TableProperties properties = answer(L"example.com", L"93.184.216.34");
    for (const std::uint16_t id : {3008, 3018, 3020}) {
        EXPECT_TRUE(decode(properties, id)) << id;
    }
    for (const std::uint16_t id : {0, 3006, 3009, 3019, 3021}) {
        EXPECT_FALSE(decode(properties, id)) << id;
    }
}

TEST(DnsClientDecoderTest, FailedQueriesYieldNothing) {
    TableProperties failed = answer(L"example.com", L"93.184.216.34");
    failed.values[L"QueryStatus"] = number(9003);  // DNS_ERROR_RCODE_NAME_ERROR
    EXPECT_FALSE(decode(failed));

    TableProperties status_only = answer(L"example.com", L"93.184.216.34");
    status_only.values.erase(L"QueryStatus");
    status_only.values[L"Status"] = number(9003);
    EXPECT_FALSE(decode(status_only));

    // A query status too short to hold a value does not decide; the next one does.
    status_only.values[L"QueryStatus"] = {0, 0};
    EXPECT_FALSE(decode(status_only));

    TableProperties no_status = answer(L"example.com", L"93.184.216.34");
    no_status.values.erase(L"QueryStatus");
    EXPECT_TRUE(decode(no_status));
}

TEST(DnsClientDecoderTest, ParsesAddressesOnceEachInFirstSeenOrder) {
    struct Case {
        const wchar_t* results;
        std::vector<Endpoint> expected;
    };
    std::array<std::uint8_t, 16> mapped{};
    mapped[10] = 0xff;
    mapped[11] = 0xff;
    std::copy_n(example_v4.address.begin(), 4, mapped.begin() + 12);
    std::array<std::uint8_t, 16> documentation{0x20, 0x01, 0x0d, 0xb8};
    documentation[15] = 1;
    std::array<std::uint8_t, 16> link_local{0xfe, 0x80};
    link_local[15] = 1;
    const Case cases[] = {
        {L"::ffff:93.184.216.34;93.184.216.34;", {make_ipv6_endpoint(mapped, 0, 0), example_v4}},
        {L"93.184.216.34;93.184.216.34;", {example_v4}},
        {L"type:  5 cdn.example.net;[2001:db8::1];fe80::1%12;",
         {make_ipv6_endpoint(documentation, 0, 0), make_ipv6_endpoint(link_local, 0, 0)}},
        {L"(93.184.216.34), {2001:db8::1}\t=93.184.216.34", {example_v4, make_ipv6_endpoint(documentation, 0, 0)}},
    };
    for (const Case& item : cases) {
        const auto event = decode(answer(L"example.com", item.results));
        ASSERT_TRUE(event) << item.results;
        EXPECT_EQ(event->addresses, item.expected) << item.results;
    }
    for (const wchar_t* nothing : {L"", L";;", L"type:  5 cdn.example.net;", L"93.184.216;999.1.1.1"}) {
        EXPECT_FALSE(decode(answer(L"example.com", nothing))) << nothing;
    }
}

TEST(DnsClientDecoderTest, NormalisesOrRejectsQueryNames) {
    const std::wstring longest(253, L'a');
    struct Case {
        std::wstring name;
        std::optional<std::wstring> expected;
    };
    const Case cases[] = {
        {L"Mixed.Case.Org.", L"mixed.case.org"},
        {L"  padded.example.net..\t", L"padded.example.net"},
        {longest, longest},
        {longest + L"a", std::nullopt},
        {L"", std::nullopt},
        {L"...", std::nullopt},
        {L"with space.example", std::nullopt},
        {L"control\x01.example", std::nullopt},
    };
    for (const Case& item : cases) {
        const auto event = decode(answer(item.name, L"93.184.216.34"));
        EXPECT_EQ(event ? std::optional(event->query_name) : std::nullopt, item.expected) << item.name.size();
    }
}

TEST(DnsClientDecoderTest, TakesTheProcessFromTheEventOrItsHeader) {
    TableProperties properties = answer(L"example.com", L"93.184.216.34");
    properties.values[L"ClientPID"] = number(0);
    properties.values[L"ProcessId"] = number(55);
    EXPECT_EQ(decode(properties)->pid, 55u);

    properties.values.erase(L"ProcessId");
    EXPECT_EQ(decode(properties)->pid, header_pid);
    EXPECT_FALSE(DnsClientDecoder::decode(3008, 0, event_time, properties));
}

TEST(DnsClientDecoderTest, NeedsBothTextsAndReadsThemUpToTheirEnd) {
    TableProperties properties = answer(L"example.com", L"93.184.216.34");
    properties.values.erase(L"QueryResults");
    EXPECT_FALSE(decode(properties));

    properties = answer(L"example.com", L"93.184.216.34");
    properties.values[L"QueryName"] = {'x'};  // less than one character
    EXPECT_FALSE(decode(properties));

    // No terminating NUL, and an odd trailing byte that is not part of the text.
    properties.values[L"QueryName"] = {'a', 0, '.', 0, 'b', 0, 'x'};
    EXPECT_EQ(decode(properties)->query_name, L"a.b");
}

}  // namespace
}  // namespace vantrel
