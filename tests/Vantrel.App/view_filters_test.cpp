// Time ranges, the custom range, the applications page's filters and the history status filter.
#include "Vantrel.App/view_filters.h"

#include <gtest/gtest.h>

#include "Vantrel.App/display_format.h"
#include "Vantrel.App/local_time.h"

namespace vantrel::ui {
namespace {

constexpr std::uint64_t minute = 60 * units_per_second;
constexpr std::uint64_t now = 133'500'000'000'000'000;  // early 2024
constexpr int all = 0;
constexpr int last_15_minutes = 1;
constexpr int last_hour = 2;
constexpr int last_month = 5;
constexpr int custom = 6;

TEST(ViewFiltersTest, PassesTimeRange) {
    const CustomRange range{now - 10 * minute, now - 5 * minute};
    const struct {
        std::uint64_t instant;
        int range;
        std::optional<CustomRange> custom;
        bool passes;
    } cases[] = {
        {0, all, std::nullopt, true},  // no instant: only "all" keeps the record
        {0, last_15_minutes, std::nullopt, false},
        {0, custom, range, false},
        {1, all, std::nullopt, true},
        {now - 15 * minute, last_15_minutes, std::nullopt, true},  // the cut-off itself is kept
        {now - 15 * minute - 1, last_15_minutes, std::nullopt, false},
        {now - 59 * minute, last_hour, std::nullopt, true},
        {now - 61 * minute, last_hour, std::nullopt, false},
        {now - 29 * 24 * 60 * minute, last_month, std::nullopt, true},
        {now, custom, std::nullopt, false},        // custom before any range was applied
        {now - 10 * minute, custom, range, true},  // both ends included
        {now - 5 * minute, custom, range, true},
        {now - 10 * minute - 1, custom, range, false},
        {now - 5 * minute + 1, custom, range, false},
        {now - 5 * minute, 7, std::nullopt, true},  // an unknown range keeps everything
        {now - 5 * minute, -1, std::nullopt, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "range " << c.range << ", " << (now - c.instant) << " before now");
        EXPECT_EQ(passes_time_range(c.instant, c.range, c.custom, now), c.passes);
    }
}

TEST(ViewFiltersTest, ARangeEndsWithTheWholeOfItsLastMinute) {
    std::uint64_t seven_four = 0;
    std::uint64_t eight = 0;
    ASSERT_TRUE(parse_local_time(L"2024-03-05 07:04", seven_four));
    ASSERT_TRUE(parse_local_time(L"2024-03-05 08:00", eight));
    const struct {
        const wchar_t* to;
        std::uint64_t last_minute;
    } cases[] = {{L"2024-03-05 07:04", seven_four}, {L"2024-03-05 08:00", eight}};
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(std::wstring(c.to)));
        const std::optional<CustomRange> range = parse_custom_range(L"2024-03-05 07:04", c.to);
        ASSERT_TRUE(range.has_value());
        EXPECT_EQ(range->from, seven_four);
        EXPECT_EQ(range->to, c.last_minute + minute - 1);
        EXPECT_TRUE(passes_time_range(seven_four, custom, range, now));
        EXPECT_TRUE(passes_time_range(c.last_minute + 30 * units_per_second, custom, range, now));
        EXPECT_TRUE(passes_time_range(c.last_minute + minute - 1, custom, range, now));
        EXPECT_FALSE(passes_time_range(c.last_minute + minute, custom, range, now));
        EXPECT_FALSE(passes_time_range(seven_four - 1, custom, range, now));
    }
}

TEST(ViewFiltersTest, ParseCustomRangeReadsLocalTimesAndRefusesBadOrReversedRanges) {
    std::uint64_t from = 0;
    std::uint64_t to = 0;
    ASSERT_TRUE(parse_local_time(L"2024-07-01 12:00", from));
    ASSERT_TRUE(parse_local_time(L"2024-12-01 08:30", to));
    EXPECT_EQ(parse_custom_range(L"2024-07-01 12:00", L"2024-12-01 08:30"), (CustomRange{from, to + minute - 1}));

    const struct {
        const wchar_t* from;
        const wchar_t* to;
    } refused[] = {
        {L"2024-12-01 08:30", L"2024-07-01 12:00"},  // the end before the start
        {L"", L"2024-07-01 12:00"},
        {L"2024-07-01 12:00", L""},
        {L"2024-02-30 12:00", L"2024-03-01 12:00"},  // a day the calendar lacks
        {L"yesterday", L"today"},
        {L"2024-07-01 24:00", L"2024-07-02 01:00"},
    };
    for (const auto& r : refused) {
        SCOPED_TRACE(testing::Message() << "from " << ::testing::PrintToString(std::wstring(r.from)));
        EXPECT_FALSE(parse_custom_range(r.from, r.to).has_value());
    }
}

client::ApplicationSummary application(std::uint64_t first_seen, std::uint64_t last_seen, std::uint8_t foreground) {
    client::ApplicationSummary summary;
    summary.key = "file:c:\\apps\\chat.exe";
    summary.first_observed_utc100ns = first_seen;
    summary.last_observed_utc100ns = last_seen;
    summary.foreground_state = foreground;
    return summary;
}

TEST(ViewFiltersTest, ApplicationFilterCombinesBothTimeRangesAndTheActivity) {
    const client::ApplicationSummary recent_foreground = application(now - 90 * minute, now - 1 * minute, 1);
    const client::ApplicationSummary old_background = application(now - 90 * minute, now - 80 * minute, 2);
    const client::ApplicationSummary never_active = application(now - 5 * minute, 0, 0);
    const CustomRange last_two_hours{now - 120 * minute, now};
    const CustomRange last_ten_minutes{now - 10 * minute, now};
    const struct {
        const char* name;
        ApplicationFilter filter;
        bool keeps_recent_foreground;
        bool keeps_old_background;
        bool keeps_never_active;
    } cases[] = {
        {"nothing set", {}, true, true, true},
        {"active in the last hour", {last_hour, all, 0, {}, {}}, true, false, false},
        {"first seen in the last hour", {all, last_hour, 0, {}, {}}, false, false, true},
        {"foreground", {all, all, 1, {}, {}}, true, false, false},
        {"background", {all, all, 2, {}, {}}, false, true, false},
        {"unknown activity", {all, all, 3, {}, {}}, false, false, true},
        {"an unknown activity value", {all, all, 9, {}, {}}, true, true, true},
        {"custom before a range", {custom, all, 0, {}, {}}, false, false, false},
        {"custom on both", {custom, custom, 0, last_two_hours, last_two_hours}, true, true, false},
        // A range applied to one combo is that combo's alone: the applications first seen
        // 90 minutes ago still pass a first-observed filter of "all".
        {"last activity in its range", {custom, all, 0, last_ten_minutes, {}}, true, false, false},
        {"first seen in its range", {all, custom, 0, {}, last_ten_minutes}, false, false, true},
        {"the other combo's range is not taken", {all, custom, 0, last_ten_minutes, {}}, false, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.filter.keeps(recent_foreground, now), c.keeps_recent_foreground);
        EXPECT_EQ(c.filter.keeps(old_background, now), c.keeps_old_background);
        EXPECT_EQ(c.filter.keeps(never_active, now), c.keeps_never_active);
    }
}

TEST(ViewFiltersTest, HistoryStatusFollowsTheEndInstant) {
    client::HistoryFlowRecord open;
    client::HistoryFlowRecord ended;
    ended.endedUtc100ns = now;
    const struct {
        int status;
        bool keeps_open;
        bool keeps_ended;
    } cases[] = {{0, true, true}, {1, true, false}, {2, false, true}, {3, true, true}, {-1, true, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.status);
        EXPECT_EQ(passes_history_status(open, c.status), c.keeps_open);
        EXPECT_EQ(passes_history_status(ended, c.status), c.keeps_ended);
    }
}

}  // namespace
}  // namespace vantrel::ui
