// When the desktop asks the agent about its history database, and what the status bar says.
#include "Vantrel.App/operations/storage_watch.h"

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "Vantrel.App/display_format.h"
#include "Vantrel.App/string_table.h"

namespace vantrel::ui {
namespace {

using runtime::MonitorState;
using std::chrono::seconds;
using Kind = StorageNotice::Kind;

client::StorageStatus status(std::string code, std::string message = {}) {
    client::StorageStatus status;
    status.errorCode = std::move(code);
    status.errorMessage = std::move(message);
    return status;
}

StorageNotice notice_of(Kind kind, std::string failure = {}, client::StorageSalvageRecord salvage = {}) {
    StorageNotice notice;
    notice.kind = kind;
    notice.failure = std::move(failure);
    notice.salvage = std::move(salvage);
    return notice;
}

client::StorageStatus salvaged(std::uint64_t completed) {
    client::StorageStatus answer = status("");
    answer.salvage = client::StorageSalvageRecord{"C:\\Data\\vantrel.db.corrupt-1", 60077, 214, completed};
    return answer;
}

// The snapshots of one second each, and when the watch asked.
class StorageWatchTest : public ::testing::Test {
protected:
    // A snapshot at second `at`; the serial of the request it starts, if any.
    // A `waiting` snapshot starts a new connection, as the session's handshake does.
    std::optional<std::uint64_t> at(std::int64_t second, MonitorState state, bool storage_available) {
        now_ = seconds(second);
        connection_ += state == MonitorState::waiting ? 1 : 0;
        return watch_.follow(state, storage_available, connection_, now_);
    }
    // The seconds at which a run of data snapshots from `first` to `last` asked.
    std::vector<std::int64_t> asked(std::int64_t first, std::int64_t last, bool storage_available,
                                    bool answer_at_once = true) {
        std::vector<std::int64_t> seconds_asked;
        for (std::int64_t second = first; second <= last; ++second) {
            if (const auto serial = at(second, MonitorState::monitoring, storage_available)) {
                seconds_asked.push_back(second);
                if (answer_at_once) {
                    watch_.answered(*serial, status(storage_available ? "" : "historyPreparing"), now_);
                }
            }
        }
        return seconds_asked;
    }
    StorageNotice notice() const { return watch_.notice(now_); }

    StorageWatch watch_;
    std::chrono::nanoseconds now_{0};
    std::uint64_t connection_ = 0;
};

// Once after the new connection's first data, when the history stops working, every 5 s while
// it does not work, once when it works again; nothing while no data flows.
TEST_F(StorageWatchTest, AsksAfterEachConnectionAndWhileTheHistoryDoesNotWorkAtABoundedRate) {
    EXPECT_FALSE(at(0, MonitorState::starting, false));
    EXPECT_FALSE(at(1, MonitorState::waiting, false));
    EXPECT_EQ(asked(2, 10, true), (std::vector<std::int64_t>{2}));
    EXPECT_EQ(asked(11, 22, false), (std::vector<std::int64_t>{11, 16, 21}));
    EXPECT_EQ(asked(23, 40, true), (std::vector<std::int64_t>{23}));
    EXPECT_FALSE(at(41, MonitorState::unavailable, false));
    EXPECT_FALSE(at(42, MonitorState::waiting, false));
    EXPECT_EQ(asked(43, 45, true), (std::vector<std::int64_t>{43}));
}

// A request on its way holds back every other, however many reasons to ask come meanwhile.
TEST_F(StorageWatchTest, NeverAsksWhileARequestIsOnItsWay) {
    at(0, MonitorState::waiting, false);
    const std::optional<std::uint64_t> first = at(1, MonitorState::monitoring, false);
    ASSERT_TRUE(first);
    EXPECT_EQ(asked(2, 30, false, false), (std::vector<std::int64_t>{}));
    watch_.answered(*first, std::nullopt, now_);  // it failed: the watch asks again when due
    EXPECT_EQ(asked(31, 31, false), (std::vector<std::int64_t>{31}));
}

// An answer asked of the previous connection is dropped, and the new one is asked anew.
TEST_F(StorageWatchTest, AnAnswerFromAnEarlierConnectionIsDropped) {
    at(0, MonitorState::waiting, false);
    const std::optional<std::uint64_t> old = at(1, MonitorState::monitoring, false);
    ASSERT_TRUE(old);
    at(2, MonitorState::unavailable, false);
    at(3, MonitorState::waiting, false);
    watch_.answered(*old, status("storageUnavailable", "database or disk is full"), now_);
    EXPECT_EQ(asked(4, 4, false, false), (std::vector<std::int64_t>{4}));
    EXPECT_EQ(notice().kind, Kind::unavailable) << "nothing known of this connection yet";
}

// The UI thread applies only the newest of the snapshots that came while it was busy: a
// connection whose `waiting` snapshot it never saw, even one that follows another's data, is
// asked about all the same, and a salvage at the agent's start comes into view.
TEST_F(StorageWatchTest, ANewConnectionIsAskedAboutThoughItsWaitingSnapshotWasSkipped) {
    for (const std::uint64_t connection : {1, 2}) {
        SCOPED_TRACE(connection);
        const std::int64_t second = connection == 1 ? 0 : 100;
        now_ = seconds(second);
        const std::optional<std::uint64_t> serial = watch_.follow(MonitorState::inactive, true, connection, now_);
        ASSERT_TRUE(serial);
        watch_.answered(*serial, salvaged(connection), now_);
        EXPECT_EQ(notice().kind, Kind::salvaged);
        EXPECT_EQ(notice().salvage.completedUtc100ns, connection);
    }
}

TEST_F(StorageWatchTest, TheNoticeSaysWhyWhileTheHistoryDoesNotWork) {
    const struct {
        const char* name;
        std::optional<client::StorageStatus> answer;
        StorageNotice expected;
    } cases[] = {
        {"not answered yet", std::nullopt, notice_of(Kind::unavailable)},
        {"preparing", status("historyPreparing", "The history is being prepared"), notice_of(Kind::preparing)},
        {"failing", status("storageUnavailable", "disk I/O: database or disk is full"),
         notice_of(Kind::failing, "disk I/O: database or disk is full")},
        {"failing without a text", status("storageUnavailable"), notice_of(Kind::failing, "storageUnavailable")},
        {"a status that has not caught up", status(""), notice_of(Kind::unavailable)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        StorageWatch watch;
        watch.follow(MonitorState::waiting, false, 1, seconds(0));
        const std::optional<std::uint64_t> serial = watch.follow(MonitorState::inactive, false, 1, seconds(1));
        ASSERT_TRUE(serial);
        watch.answered(*serial, c.answer, seconds(1));
        EXPECT_EQ(watch.notice(seconds(1)), c.expected);
        // Nothing is said of the history while no data flows.
        watch.follow(MonitorState::unavailable, false, 1, seconds(2));
        EXPECT_EQ(watch.notice(seconds(2)), StorageNotice{});
    }
}

// A salvage comes into view once the history works, for a minute, and never again in this run
// of the desktop, across reconnections; a later salvage is shown in its turn. Once shown, the
// agent is told at once (the next request names it), so that it reports it no more.
TEST_F(StorageWatchTest, ASalvageIsShownOnceTheHistoryWorksAndNeverAgain) {
    at(0, MonitorState::waiting, false);
    std::optional<std::uint64_t> serial = at(1, MonitorState::monitoring, false);
    watch_.answered(*serial, status("historyPreparing"), now_);
    serial = at(6, MonitorState::monitoring, false);
    ASSERT_TRUE(serial);
    watch_.answered(*serial, salvaged(7), now_);  // the preparation carried the rows over
    EXPECT_EQ(notice().kind, Kind::unavailable) << "the health still says it does not work";
    EXPECT_EQ(watch_.salvage_shown(), 0u);
    serial = at(7, MonitorState::monitoring, true);
    ASSERT_TRUE(serial);
    EXPECT_EQ(notice().kind, Kind::salvaged);
    EXPECT_EQ(notice().salvage.rowsCarried, 60077u);
    EXPECT_EQ(watch_.salvage_shown(), 7u) << "this request tells the agent it was shown";
    watch_.answered(*serial, status(""), now_);  // and the agent reports it no more
    EXPECT_EQ(notice().kind, Kind::salvaged);
    EXPECT_FALSE(at(8, MonitorState::monitoring, true));
    at(66, MonitorState::monitoring, true);
    EXPECT_EQ(notice().kind, Kind::salvaged);
    at(67, MonitorState::monitoring, true);
    EXPECT_EQ(notice().kind, Kind::none);

    at(68, MonitorState::waiting, false);
    serial = at(69, MonitorState::monitoring, true);
    ASSERT_TRUE(serial);
    watch_.answered(*serial, salvaged(7), now_);
    EXPECT_EQ(notice().kind, Kind::none) << "the same salvage, told again after a reconnection";
    at(70, MonitorState::waiting, false);
    serial = at(71, MonitorState::monitoring, true);
    watch_.answered(*serial, salvaged(8), now_);
    EXPECT_EQ(notice().kind, Kind::salvaged);
}

// A damaged file found at the agent's start: every snapshot says the history works, the first
// answer that it is being prepared; the watch asks again until the preparation has ended, and
// shows the salvage it ended with.
TEST_F(StorageWatchTest, AsksAgainWhileTheAgentSaysItPreparesTheHistoryThoughItsHealthSaysItWorks) {
    EXPECT_FALSE(at(0, MonitorState::waiting, true));
    std::vector<std::int64_t> seconds_asked;
    for (std::int64_t second = 1; second <= 20; ++second) {
        if (const auto serial = at(second, MonitorState::monitoring, true)) {
            seconds_asked.push_back(second);
            watch_.answered(*serial, second < 11 ? status("historyPreparing") : salvaged(7), now_);
        }
    }
    // The last request tells the agent the salvage was shown.
    EXPECT_EQ(seconds_asked, (std::vector<std::int64_t>{1, 6, 11, 12}));
    EXPECT_EQ(notice().kind, Kind::salvaged);
    EXPECT_EQ(watch_.salvage_shown(), 7u);
}

// A salvage ends before the summaries are summed again, which can take many minutes: it comes
// into view as the agent reports it, while the agent still prepares the history and the health
// says the history does not work, and the next request tells the agent it was shown.
TEST_F(StorageWatchTest, ASalvageComesIntoViewAsItEndsThoughTheSummariesAreStillRebuilt) {
    at(0, MonitorState::waiting, false);
    std::optional<std::uint64_t> serial = at(1, MonitorState::monitoring, false);
    ASSERT_TRUE(serial);
    watch_.answered(*serial, status("historyPreparing"), now_);
    EXPECT_EQ(notice().kind, Kind::preparing);
    serial = at(6, MonitorState::monitoring, false);
    ASSERT_TRUE(serial);
    client::StorageStatus rebuilding = salvaged(7);
    rebuilding.errorCode = "historyPreparing";
    watch_.answered(*serial, rebuilding, now_);
    EXPECT_EQ(notice().kind, Kind::salvaged);
    EXPECT_EQ(notice().salvage.completedUtc100ns, 7u);
    EXPECT_TRUE(at(7, MonitorState::monitoring, false)) << "asks at once";
    EXPECT_EQ(watch_.salvage_shown(), 7u);
    at(67, MonitorState::monitoring, false);
    EXPECT_EQ(notice().kind, Kind::preparing) << "once the salvage's minute has passed";
}

// A desktop started after the agent salvaged a history (or after a restart of the agent that
// still reports it) shows it once, and every request of it names the salvage it showed.
TEST(StorageWatchRestartTest, ANewDesktopShowsAStillReportedSalvageOnceAndNamesIt) {
    StorageWatch watch;
    watch.follow(MonitorState::waiting, false, 1, seconds(0));
    std::optional<std::uint64_t> serial = watch.follow(MonitorState::monitoring, true, 1, seconds(1));
    ASSERT_TRUE(serial);
    EXPECT_EQ(watch.salvage_shown(), 0u);
    watch.answered(*serial, salvaged(42), seconds(1));
    EXPECT_EQ(watch.notice(seconds(1)).kind, Kind::salvaged);
    serial = watch.follow(MonitorState::monitoring, true, 1, seconds(2));
    ASSERT_TRUE(serial) << "to tell the agent it was shown";
    EXPECT_EQ(watch.salvage_shown(), 42u);
    watch.answered(*serial, std::nullopt, seconds(2));  // the agent went away before it answered
    // The agent restarted before it marked the salvage shown: the new connection's first
    // answer still carries it, and it is not shown again.
    watch.follow(MonitorState::waiting, false, 2, seconds(3));
    serial = watch.follow(MonitorState::monitoring, true, 2, seconds(4));
    ASSERT_TRUE(serial);
    EXPECT_EQ(watch.salvage_shown(), 42u);
    watch.answered(*serial, salvaged(42), seconds(4));
    EXPECT_EQ(watch.notice(seconds(60)).kind, Kind::salvaged) << "the first minute goes on";
    EXPECT_EQ(watch.notice(seconds(61)).kind, Kind::none);
}

TEST(StorageNoticeTextTest, ALocalisedPrefixBeforeTheAgentsOwnWords) {
    const TextProvider text = [](std::wstring_view key) {
        if (key == L"storage.failing") {
            return std::wstring(L"History unavailable: {0}");
        }
        if (key == L"storage.salvaged") {
            return std::wstring(L"Salvaged: {0} carried, {1} left out, kept at {2}");
        }
        return L"<" + std::wstring(key) + L">";
    };
    EXPECT_EQ(storage_notice_text({}, text), L"");
    EXPECT_EQ(storage_notice_text(notice_of(Kind::unavailable), text), L"<storage.unavailable>");
    EXPECT_EQ(storage_notice_text(notice_of(Kind::preparing), text), L"<storage.preparing>");
    EXPECT_EQ(storage_notice_text(notice_of(Kind::failing, "database or disk is full {1}"), text),
              L"History unavailable: database or disk is full {1}");
    EXPECT_EQ(storage_notice_text(notice_of(Kind::salvaged, "", {"C:\\D\\v.db.corrupt-{0}", 5, 2, 1}), text),
              L"Salvaged: 5 carried, 2 left out, kept at C:\\D\\v.db.corrupt-{0}");
}

// The salvage line in both languages of the desktop: its counts grouped by thousands, and a
// salvage that could read none of the damaged file's rows says so instead of counting nothing.
TEST(StorageNoticeTextTest, ASalvageGroupsItsCountsOrSaysNothingCouldBeReadInBothLanguages) {
    const client::StorageSalvageRecord carried{"C:\\Data\\vantrel.db.corrupt-1", 60077, 1234567, 1};
    const client::StorageSalvageRecord unreadable{
        "C:\\Data\\vantrel.db.corrupt-2", 0, 0, 2, true, "SQLite recovery failed: file is not a database"};
    const struct {
        const wchar_t* locale;
        const wchar_t* carried;
        const wchar_t* unreadable;
    } cases[] = {
        {english_locale,
         L"Damaged history salvaged: 60,077 rows carried over, 1,234,567 left out; the damaged file is kept at "
         L"C:\\Data\\vantrel.db.corrupt-1",
         L"Damaged history could not be read: nothing was carried over; the damaged file is kept at "
         L"C:\\Data\\vantrel.db.corrupt-2"},
        {chinese_locale,
         L"已抢救损坏的历史记录：转入 60,077 行，舍弃 1,234,567 行；损坏的文件保存在 C:\\Data\\vantrel.db.corrupt-1",
         L"无法读取损坏的历史记录：未转入任何行；损坏的文件保存在 C:\\Data\\vantrel.db.corrupt-2"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(to_utf8(c.locale));
        win32_ui::modern::LocalizationContext context(c.locale);
        context.set_bundle(shared_string_bundle());
        const TextProvider words = [&context](std::wstring_view key) { return text(context, key); };
        EXPECT_EQ(storage_notice_text(notice_of(Kind::salvaged, "", carried), words), c.carried);
        EXPECT_EQ(storage_notice_text(notice_of(Kind::salvaged, "", unreadable), words), c.unreadable);
    }
}

}  // namespace
}  // namespace vantrel::ui
