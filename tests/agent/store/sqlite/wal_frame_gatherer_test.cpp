// Which log writes are held, joined and written out, and which call sees a failure.
#include "agent/store/sqlite/wal_frame_gatherer.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <sqlite3.h>

namespace vantrel {
namespace {

constexpr std::int64_t log_header_bytes = 32;
constexpr std::int64_t page_bytes = 512;
constexpr std::int64_t frame_bytes = 24 + page_bytes;

constexpr std::int64_t frame(int index) {
    return log_header_bytes + index * frame_bytes;
}

// One call SQLite makes on the log: a write of `size` bytes, or a call that writes held bytes out
// (a read, a sync, a size query).
struct Call {
    std::size_t size = 0;
    std::int64_t offset = 0;
    std::uint32_t commit_size = 0;  // a frame header's database size after the commit, 0 if none
    bool flush = false;
};

Call header(int index, std::uint32_t commit_size = 0) {
    return {24, frame(index), commit_size};
}
Call page(int index) {
    return {page_bytes, frame(index) + 24};
}
Call bytes_at(std::int64_t offset, std::size_t size) {
    return {size, offset};
}
Call flush() {
    return {0, 0, 0, true};
}

// A write that reaches the file: the bytes of the calls `from_calls`, joined, written during
// call `during`.
struct ExpectedWrite {
    std::size_t during;
    std::int64_t offset;
    std::vector<std::size_t> from_calls;
};

struct GatherCase {
    const char* name;
    std::vector<Call> calls;
    std::vector<ExpectedWrite> writes;              // every write the file is asked for, failing ones too
    std::vector<std::size_t> failing_calls = {};    // calls that must fail
    std::optional<std::size_t> failing_write = {};  // index among the file's writes
    std::size_t held_byte_limit = WalFrameGatherer::default_held_byte_limit;
};

void PrintTo(const GatherCase& test, std::ostream* out) {
    *out << test.name;
}

// Each call's bytes are its number, so a joined write shows which calls it holds; a header
// carries its commit field as SQLite encodes it, big-endian in bytes 4 to 7.
std::vector<std::byte> bytes_of(const Call& call, std::size_t number) {
    std::vector<std::byte> bytes(call.size, static_cast<std::byte>(number + 1));
    if (call.size == 24) {
        for (int i = 0; i < 4; ++i) {
            bytes[4 + i] = static_cast<std::byte>(call.commit_size >> (24 - 8 * i));
        }
    }
    return bytes;
}

struct RecordedWrite {
    std::size_t during;
    std::int64_t offset;
    std::vector<std::byte> bytes;
};

class RecordingFile final : public LogFileWriter {
public:
    explicit RecordingFile(std::optional<std::size_t> failing_write) : failing_write_(failing_write) {}

    int write(std::span<const std::byte> bytes, std::int64_t offset) noexcept override {
        writes.push_back({current_call, offset, {bytes.begin(), bytes.end()}});
        return failing_write_ == writes.size() - 1 ? SQLITE_FULL : SQLITE_OK;
    }

    std::size_t current_call = 0;
    std::vector<RecordedWrite> writes;

private:
    std::optional<std::size_t> failing_write_;
};

class WalFrameGathererTest : public ::testing::TestWithParam<GatherCase> {};

TEST_P(WalFrameGathererTest, WritesWhatSqliteWroteInOrderAndFailsTheRightCall) {
    const GatherCase& test = GetParam();
    RecordingFile file(test.failing_write);
    WalFrameGatherer gatherer(file, test.held_byte_limit);
    std::vector<std::vector<std::byte>> call_bytes;
    for (std::size_t number = 0; number < test.calls.size(); ++number) {
        const Call& call = test.calls[number];
        call_bytes.push_back(bytes_of(call, number));
        file.current_call = number;
        const int result = call.flush ? gatherer.flush() : gatherer.write(call_bytes.back(), call.offset);
        const bool must_fail =
            std::find(test.failing_calls.begin(), test.failing_calls.end(), number) != test.failing_calls.end();
        EXPECT_EQ(result, must_fail ? SQLITE_FULL : SQLITE_OK) << "call " << number;
    }

    ASSERT_EQ(file.writes.size(), test.writes.size());
    for (std::size_t i = 0; i < test.writes.size(); ++i) {
        const ExpectedWrite& expected = test.writes[i];
        std::vector<std::byte> joined;
        for (const std::size_t number : expected.from_calls) {
            joined.insert(joined.end(), call_bytes[number].begin(), call_bytes[number].end());
        }
        EXPECT_EQ(file.writes[i].during, expected.during) << "write " << i;
        EXPECT_EQ(file.writes[i].offset, expected.offset) << "write " << i;
        EXPECT_TRUE(file.writes[i].bytes == joined) << "write " << i;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Sequences, WalFrameGathererTest,
    ::testing::Values(
        GatherCase{"CommitOfThreeFramesIsOneWriteDuringItsLastPage",
                   {header(0), page(0), header(1), page(1), header(2, 9), page(2)},
                   {{5, frame(0), {0, 1, 2, 3, 4, 5}}}},
        GatherCase{"LogHeaderGoesStraightThroughAndFramesFollowJoined",
                   {bytes_at(0, 32), header(0), page(0), header(1, 4), page(1)},
                   {{0, 0, {0}}, {4, frame(0), {1, 2, 3, 4}}}},
        GatherCase{"CommitHeaderWithNothingHeldGoesStraightThrough",
                   {header(0, 4), page(0)},
                   {{0, frame(0), {0}}, {1, frame(0) + 24, {1}}}},
        GatherCase{"SpilledFramesWaitForTheNextCallOnTheFile",
                   {header(0), page(0), header(1), page(1), flush(), flush()},
                   {{4, frame(0), {0, 1, 2, 3}}}},
        // A page of the same transaction rewritten in place, inside the held frames.
        GatherCase{"InPlaceRewriteComesAfterTheHeldFrames",
                   {header(0), page(0), header(1), page(1), page(0), header(2, 7), page(2)},
                   {{4, frame(0), {0, 1, 2, 3}}, {4, frame(0) + 24, {4}}, {5, frame(2), {5}}, {6, frame(2) + 24, {6}}}},
        // Checksums redone at the commit: each header is read back before the next is written,
        // and the commit frame's header comes last, with nothing held.
        GatherCase{"RewrittenHeadersAreWrittenByTheNextReadAndTheCommitHeaderAtOnce",
                   {flush(), header(0), flush(), header(1), flush(), header(2, 5)},
                   {{2, frame(0), {1}}, {4, frame(1), {3}}, {5, frame(2), {5}}}},
        // A rolled-back transaction's spilled frames are beyond the log's end; the next
        // transaction starts over at that end.
        GatherCase{"FramesAbandonedByARollbackAreWrittenBeforeTheNextTransaction",
                   {header(0), page(0), header(1), page(1), header(0), page(0), header(1, 3), page(1)},
                   {{4, frame(0), {0, 1, 2, 3}}, {7, frame(0), {4, 5, 6, 7}}}},
        GatherCase{"FailedCommitWriteFailsThePageCallAndItsBytesAreNeverWritten",
                   {header(0), page(0), header(1, 2), page(1), flush(), header(0), page(0), header(1, 2), page(1)},
                   {{3, frame(0), {0, 1, 2, 3}}, {8, frame(0), {5, 6, 7, 8}}},
                   {3},
                   0},
        GatherCase{"WriteBehindHeldBytesFailsWithoutBeingMadeWhenTheyFail",
                   {header(0), page(0), page(0)},
                   {{2, frame(0), {0, 1}}},
                   {2},
                   0},
        GatherCase{"FlushReportsTheFailureOnceAndDropsTheBytes",
                   {header(0), page(0), flush(), flush()},
                   {{2, frame(0), {0, 1}}},
                   {2},
                   0},
        GatherCase{"WriteStraightThroughReportsItsOwnFailure", {page(0)}, {{0, frame(0) + 24, {0}}}, {0}, 0},
        GatherCase{"ReachingTheLimitWritesOutWithinThatCall",
                   {header(0), page(0), header(1), page(1), header(2), page(2), flush()},
                   {{3, frame(0), {0, 1, 2, 3}}, {6, frame(2), {4, 5}}},
                   {},
                   {},
                   1000},
        // With synchronous=FULL on a device without safe overwrites, the commit frame is
        // repeated up to a sector boundary, and the write crossing it is split around a sync.
        GatherCase{
            "PaddingAfterACommitGoesStraightThrough",
            {header(0), page(0), header(1, 2), page(1), header(2, 2), bytes_at(frame(2) + 24, 100),
             bytes_at(frame(2) + 124, page_bytes - 100)},
            {{3, frame(0), {0, 1, 2, 3}}, {4, frame(2), {4}}, {5, frame(2) + 24, {5}}, {6, frame(2) + 124, {6}}}}),
    [](const ::testing::TestParamInfo<GatherCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace vantrel
