// Byte counts, rates, cut-offs, row keys, endpoints, text conversion and typed date-times.
#include "Vantrel.App/display_format.h"

#include <cstdint>
#include <limits>
#include <string>

#include <gtest/gtest.h>

namespace vantrel::ui {
namespace {

TEST(DisplayFormatTest, BytesChooseTheUnitBeforeRounding) {
    const struct {
        std::uint64_t bytes;
        const wchar_t* text;
    } cases[] = {
        {0, L"0 B"},
        {1023, L"1023 B"},
        {1024, L"1.0 KB"},
        {1075, L"1.0 KB"},
        {1126, L"1.1 KB"},
        {1280, L"1.2 KB"},  // 1.25 rounds half to even
        {1048575, L"1024.0 KB"},
        {1048576, L"1.0 MB"},
        {1073741824, L"1.0 GB"},
        {std::uint64_t{1} << 50, L"1024.0 TB"},
        {std::numeric_limits<std::uint64_t>::max(), L"16777216.0 TB"},
    };
    for (const auto& [bytes, text] : cases) {
        EXPECT_EQ(format_bytes(bytes), text) << bytes;
    }
}

TEST(DisplayFormatTest, CountsAreGroupedByThousands) {
    const struct {
        std::uint64_t count;
        const wchar_t* text;
    } cases[] = {
        {0, L"0"},
        {999, L"999"},
        {1000, L"1,000"},
        {60077, L"60,077"},
        {100000, L"100,000"},
        {1234567, L"1,234,567"},
        {std::numeric_limits<std::uint64_t>::max(), L"18,446,744,073,709,551,615"},
    };
    for (const auto& [count, text] : cases) {
        EXPECT_EQ(format_count(count), text) << count;
    }
}

TEST(DisplayFormatTest, RateAppendsPerSecond) {
    EXPECT_EQ(format_rate(1536), L"1.5 KB/s");
    EXPECT_EQ(format_rate(512), L"512 B/s");
}

TEST(DisplayFormatTest, RangeCutoffNeverReachesBefore1601) {
    const std::uint64_t now = 20'000'000'000;
    EXPECT_EQ(range_cutoff(TimeRange::last_15_minutes, now), now - 9'000'000'000);
    const std::uint64_t july_2024 = 133'655'184'000'000'000;
    EXPECT_EQ(range_cutoff(TimeRange::last_month, july_2024), july_2024 - 2'592'000ULL * units_per_second);
    EXPECT_EQ(range_cutoff(TimeRange::last_15_minutes, 8'999'999'999), 0u);
    EXPECT_EQ(range_cutoff(TimeRange::last_15_minutes, 9'000'000'000), 0u);  // the span must be below now
    EXPECT_EQ(range_cutoff(TimeRange::all, now), 0u);
    EXPECT_EQ(range_cutoff(TimeRange::custom, now), 0u);
    EXPECT_EQ(range_cutoff(static_cast<TimeRange>(-1), now), 0u);
}

TEST(DisplayFormatTest, RowKeyHashIsTheProgramsOwnAndNeverZero) {
    EXPECT_EQ(row_key_hash(""), 0x14650fb0739d0383u);
    EXPECT_EQ(row_key_hash("abc"), 0xe16801510db89efdu);
    EXPECT_NE(row_key_hash("a"), 0u);
}

TEST(DisplayFormatTest, EndpointPrefersTheNameElseTheReadableAddressAndOmitsPortZero) {
    const struct {
        std::uint8_t family;
        const char* hex;
        std::uint32_t scope;
        std::uint16_t port;
        const char* name;
        const wchar_t* text;
    } cases[] = {
        {4, "5db8d822", 0, 443, "", L"93.184.216.34:443"},
        {4, "7f000001", 0, 0, "", L"127.0.0.1"},
        {6, "fe800000000000000000000000000001", 12, 443, "", L"[fe80::1%12]:443"},
        {6, "fe800000000000000000000000000001", 12, 0, "", L"fe80::1%12"},
        {4, "7f00", 0, 80, "", L"7f00:80"},  // not an address: its hex as it came
        {4, "7f000001", 0, 80, "example.org", L"example.org:80"},
        {6, "20010db8000000000000000000000001", 0, 443, "example.org", L"example.org:443"},
    };
    for (const auto& c : cases) {
        client::EndpointRecord endpoint;
        endpoint.family = c.family;
        endpoint.addressHex = c.hex;
        endpoint.scopeId = c.scope;
        endpoint.port = c.port;
        endpoint.addressName = c.name;
        EXPECT_EQ(format_endpoint(endpoint), c.text);
    }
}

TEST(DisplayFormatTest, ConversionsGiveEmptyTextForInvalidInput) {
    EXPECT_EQ(to_utf16("\xe7\xbd\x91"), L"网");
    EXPECT_EQ(to_utf8(L"网"), "\xe7\xbd\x91");
    EXPECT_EQ(to_utf16("ok\xff"), L"");
    EXPECT_EQ(to_utf8(std::wstring(1, static_cast<wchar_t>(0xD800))), "");
    EXPECT_EQ(to_utf8(L""), "");
}

TEST(DisplayFormatTest, ScanReadsFiveNumbersAndChecksRanges) {
    EXPECT_EQ(scan_local_date_time(L"2024-3-5 7:04"), (LocalDateTime{2024, 3, 5, 7, 4}));
    EXPECT_EQ(scan_local_date_time(L"  9999-12-31 23:59"), (LocalDateTime{9999, 12, 31, 23, 59}));
    EXPECT_EQ(scan_local_date_time(L"2024-01-01 10:30 extra"), (LocalDateTime{2024, 1, 1, 10, 30}));
    for (const wchar_t* refused :
         {L"2024-03-05", L"2024-03-05 24:00", L"1600-01-01 00:00", L"2024-13-01 00:00", L"2024-01-01 10:60",
          L"2024-00-01 10:00", L"2024-01-32 10:00", L"", L"-2024-01-01 1:0", L"99999999999-01-01 00:00"}) {
        EXPECT_FALSE(scan_local_date_time(refused).has_value()) << refused;
    }
}

}  // namespace
}  // namespace vantrel::ui
