// Local date-times in the zone the run sets (CTest runs this suite under UTC and under
// Europe/Berlin): each instant takes the offset of its own date, not today's.
#include "Vantrel.App/local_time.h"

#include <windows.h>

#include <cstdint>
#include <string>

#include <gtest/gtest.h>

namespace vantrel::ui {
namespace {

constexpr std::uint64_t january_15_2024_noon_utc = 133'497'936'000'000'000;  // 2024-01-15 12:00:00 UTC
constexpr std::uint64_t july_15_2024_noon_utc = 133'655'184'000'000'000;     // 2024-07-15 12:00:00 UTC

std::wstring environment(const wchar_t* name) {
    wchar_t value[64]{};
    const DWORD length = GetEnvironmentVariableW(name, value, 64);
    return length < 64 ? std::wstring(value, length) : std::wstring();
}

bool in_berlin() {
    return environment(L"TZ") == L"Europe/Berlin";
}

// Guards the other tests: a run that asks for Berlin really has Berlin's rules, so a summer
// instant cannot pass by being checked against UTC.
TEST(LocalTimeTest, RunsInTheZoneTheRunAskedFor) {
    TIME_ZONE_INFORMATION zone{};
    ASSERT_NE(GetTimeZoneInformation(&zone), TIME_ZONE_ID_INVALID);
    if (environment(L"VANTREL_TEST_TZ") == L"Europe/Berlin") {
        EXPECT_TRUE(in_berlin());
        EXPECT_EQ(zone.Bias, -60);
        EXPECT_EQ(zone.DaylightBias, -60);
    } else {
        EXPECT_EQ(zone.Bias, 0);
    }
}

TEST(LocalTimeTest, InstantsShowWithTheOffsetOfTheirOwnDate) {
    const bool berlin = in_berlin();
    EXPECT_EQ(format_local_time(january_15_2024_noon_utc), berlin ? L"2024-01-15 13:00:00" : L"2024-01-15 12:00:00");
    EXPECT_EQ(format_local_time(july_15_2024_noon_utc), berlin ? L"2024-07-15 14:00:00" : L"2024-07-15 12:00:00");
}

TEST(LocalTimeTest, JanuaryAndJulyRoundTrip) {
    for (const std::uint64_t instant : {january_15_2024_noon_utc, july_15_2024_noon_utc}) {
        const std::wstring shown = format_local_time(instant);
        std::uint64_t parsed = 0;
        ASSERT_TRUE(parse_local_time(shown.substr(0, 16), parsed)) << shown;
        EXPECT_EQ(parsed, instant) << shown;
    }
}

TEST(LocalTimeTest, MillisecondsAreDroppedAndZeroIsTheDash) {
    EXPECT_EQ(format_local_time(0), L"\u2014");
    EXPECT_EQ(format_local_time(july_15_2024_noon_utc + 9'999'999).substr(17), L"00");
    EXPECT_EQ(format_local_time(0xFFFFFFFFFFFFFFFFull), L"\u2014");
}

TEST(LocalTimeTest, ParseRefusesDatesTheCalendarLacksAndLeavesTheOutputAlone) {
    for (const wchar_t* refused :
         {L"2023-02-29 10:00", L"2024-04-31 00:00", L"2024-03-05", L"2024-03-05 24:00", L"1600-01-01 00:00"}) {
        std::uint64_t instant = 42;
        EXPECT_FALSE(parse_local_time(refused, instant)) << refused;
        EXPECT_EQ(instant, 42u);
    }
    std::uint64_t instant = 0;
    EXPECT_TRUE(parse_local_time(L"2024-02-29 10:00", instant));
    EXPECT_TRUE(parse_local_time(L"9999-12-31 23:59", instant));
}

TEST(LocalTimeTest, CurrentFiletimeIsAfter2024) {
    EXPECT_GT(current_filetime(), january_15_2024_noon_utc);
}

}  // namespace
}  // namespace vantrel::ui
