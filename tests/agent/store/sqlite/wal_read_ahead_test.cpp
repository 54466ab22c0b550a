// Which reads of a checkpoint the read of the whole log serves, which go to the file, and which
// call sees a failure.
#include "agent/store/sqlite/wal_read_ahead.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <sqlite3.h>

namespace vantrel {
namespace {

// A log of `size` bytes, each its offset's low byte plus the log's `version`, so that bytes read
// before the log was written anew differ from those read after.
class FakeLog final : public LogFileReader {
public:
    int read(std::span<std::byte> into, std::int64_t offset) noexcept override {
        reads.push_back({offset, into.size()});
        if (std::find(failing_reads.begin(), failing_reads.end(), read_count++) != failing_reads.end()) {
            return SQLITE_IOERR_READ;
        }
        for (std::size_t index = 0; index < into.size(); ++index) {
            into[index] = byte_at(offset + static_cast<std::int64_t>(index));
        }
        return static_cast<std::uint64_t>(offset) + into.size() <= size_bytes ? SQLITE_OK : SQLITE_IOERR_SHORT_READ;
    }

    int size(std::int64_t& bytes) noexcept override {
        ++size_queries;
        bytes = static_cast<std::int64_t>(size_bytes);
        return size_fails ? SQLITE_IOERR_FSTAT : SQLITE_OK;
    }

    std::byte byte_at(std::int64_t offset) const {
        return static_cast<std::uint64_t>(offset) < size_bytes ? static_cast<std::byte>(offset + version)
                                                               : std::byte{0};
    }

    struct Read {
        std::int64_t offset;
        std::size_t size;
        friend bool operator==(const Read&, const Read&) = default;
    };
    std::vector<Read> reads;  // since the test last emptied it
    std::size_t read_count = 0;
    int size_queries = 0;
    std::size_t size_bytes = 0;
    int version = 0;
    std::vector<std::size_t> failing_reads;  // by their number among all reads
    bool size_fails = false;
};

// One read of the checkpoint: `size` bytes at `offset`, and the call to the file it must make
// (none when the held log serves it) and the result SQLite must see.
struct ReadCall {
    std::int64_t offset;
    std::size_t size;
    std::vector<FakeLog::Read> file_reads;
    int result = SQLITE_OK;
};

struct ReadAheadCase {
    const char* name;
    std::size_t log_bytes;
    std::vector<ReadCall> reads;
    std::size_t held_byte_limit = WalReadAhead::default_held_byte_limit;
    std::vector<std::size_t> failing_reads = {};  // by their number among the file's reads
    bool size_fails = false;
};

void PrintTo(const ReadAheadCase& test, std::ostream* out) {
    *out << test.name;
}

class WalReadAheadTest : public ::testing::TestWithParam<ReadAheadCase> {};

TEST_P(WalReadAheadTest, ServesTheCheckpointsReadsWithTheBytesOfTheLog) {
    const ReadAheadCase& test = GetParam();
    FakeLog log;
    log.size_bytes = test.log_bytes;
    log.failing_reads = test.failing_reads;
    log.size_fails = test.size_fails;
    WalReadAhead read_ahead(log, test.held_byte_limit);
    for (std::size_t number = 0; number < test.reads.size(); ++number) {
        const ReadCall& call = test.reads[number];
        log.reads.clear();
        std::vector<std::byte> into(call.size);
        ASSERT_EQ(read_ahead.read(into, call.offset), call.result) << "read " << number;
        EXPECT_EQ(log.reads, call.file_reads) << "read " << number;
        if (call.result == SQLITE_OK) {
            for (std::size_t index = 0; index < into.size(); ++index) {
                ASSERT_EQ(into[index], log.byte_at(call.offset + static_cast<std::int64_t>(index)))
                    << "read " << number << " byte " << index;
            }
        }
    }
    EXPECT_LE(log.size_queries, 1);
}

constexpr std::size_t page = 4096 + 24;

INSTANTIATE_TEST_SUITE_P(
    Sequences, WalReadAheadTest,
    ::testing::Values(ReadAheadCase{"TheFirstReadReadsTheWholeLogAndTheOthersNothing",
                                    32 + 5 * page,
                                    {{32 + 3 * page + 24, 4096, {{0, 32 + 5 * page}}},
                                     {32 + 24, 4096, {}},
                                     {32 + 4 * page + 24, 4096, {}},
                                     {32 + 3 * page + 24, 4096, {}}}},
                      ReadAheadCase{"AReadPastTheLogGoesToTheFile",
                                    32 + 2 * page,
                                    {{32 + 24, 4096, {{0, 32 + 2 * page}}},
                                     {32 + page + 100, page, {{32 + page + 100, page}}, SQLITE_IOERR_SHORT_READ}}},
                      ReadAheadCase{
                          "ALogLargerThanAllowedIsReadAsAsked",
                          32 + 3 * page,
                          {{32 + 24, 4096, {{32 + 24, 4096}}}, {32 + page + 24, 4096, {{32 + page + 24, 4096}}}},
                          32 + 2 * page},
                      ReadAheadCase{"AFailedReadOfTheLogLeavesEachReadToTheFile",
                                    32 + 3 * page,
                                    {{32 + 24, 4096, {{0, 32 + 3 * page}, {32 + 24, 4096}}},
                                     {32 + page + 24, 4096, {{32 + page + 24, 4096}}}},
                                    WalReadAhead::default_held_byte_limit,
                                    {0}},
                      ReadAheadCase{"AReadThatFailsOnItsOwnReportsItsFailure",
                                    32 + 3 * page,
                                    {{32 + 24, 4096, {{0, 32 + 3 * page}, {32 + 24, 4096}}, SQLITE_IOERR_READ}},
                                    WalReadAhead::default_held_byte_limit,
                                    {0, 1}},
                      ReadAheadCase{"AnUnknownSizeLeavesEachReadToTheFile",
                                    32 + 3 * page,
                                    {{32 + 24, 4096, {{32 + 24, 4096}}}},
                                    WalReadAhead::default_held_byte_limit,
                                    {},
                                    true}),
    [](const ::testing::TestParamInfo<ReadAheadCase>& info) { return std::string(info.param.name); });

// After one checkpoint the log is written anew from its start, as a writer does once every frame
// is copied: the next checkpoint reads the new bytes, and the memory read into before serves it.
TEST(WalReadAheadEndTest, TheNextCheckpointReadsTheLogAnew) {
    FakeLog log;
    log.size_bytes = 32 + 4 * page;
    WalReadAhead read_ahead(log);
    std::vector<std::byte> into(4096);
    ASSERT_EQ(read_ahead.read(into, 32 + 24), SQLITE_OK);
    read_ahead.clear();

    log.version = 7;
    log.size_bytes = 32 + 2 * page;
    log.reads.clear();
    for (const std::int64_t offset : {std::int64_t{32 + 24}, std::int64_t{32 + page + 24}}) {
        ASSERT_EQ(read_ahead.read(into, offset), SQLITE_OK);
        EXPECT_EQ(into[0], log.byte_at(offset));
    }
    EXPECT_EQ(log.reads, (std::vector<FakeLog::Read>{{0, 32 + 2 * page}}));
    EXPECT_EQ(log.size_queries, 2);
}

}  // namespace
}  // namespace vantrel
