// The writer's file layer over real SQLite: the files it leaves, a commit whose write fails, a
// copy of the files taken right after a commit, and what its checkpoints read.
#include "agent/store/sqlite/wal_gathering_vfs.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <windows.h>

#include "agent/store/store_test_support.h"
#include "support/temporary_folder.h"

namespace vantrel {
namespace {

namespace fs = std::filesystem;
using testing::RawDatabase;

// The writer's log settings, with the automatic checkpoint off so the log keeps every frame.
constexpr const char* log_settings =
    "PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL; PRAGMA wal_autocheckpoint=0;"
    "CREATE TABLE IF NOT EXISTS item(id INTEGER PRIMARY KEY, label TEXT);"
    "CREATE INDEX IF NOT EXISTS item_label ON item(label);";

std::string insert_items(int first, int count) {
    return "WITH RECURSIVE n(i) AS (SELECT " + std::to_string(first) + " UNION ALL SELECT i+1 FROM n WHERE i<" +
           std::to_string(first + count - 1) + ") INSERT INTO item SELECT i, printf('%0150d', i*7919) FROM n;";
}

// Puts a function in place of one system call of SQLite's Windows layer while a test runs.
class SystemCallSwap {
public:
    SystemCallSwap(const char* name, sqlite3_syscall_ptr replacement)
        : layer_(sqlite3_vfs_find(nullptr)), name_(name), real_(layer_->xGetSystemCall(layer_, name)) {
        layer_->xSetSystemCall(layer_, name, replacement);
    }
    ~SystemCallSwap() { layer_->xSetSystemCall(layer_, name_, nullptr); }
    SystemCallSwap(const SystemCallSwap&) = delete;
    SystemCallSwap& operator=(const SystemCallSwap&) = delete;

    template <typename Function>
    Function real() const {
        return reinterpret_cast<Function>(real_);
    }

private:
    sqlite3_vfs* layer_;  // not owned
    const char* name_;
    sqlite3_syscall_ptr real_;
};

using WriteFileFunction = BOOL(WINAPI*)(HANDLE, LPCVOID, DWORD, LPDWORD, LPOVERLAPPED);

// Stands in for WriteFile while a test runs: notes the size of every call and, while told to,
// fails them as a full disk does.
class WriteFileHook {
public:
    WriteFileHook() {
        real_ = swap_.real<WriteFileFunction>();
        sizes_.clear();
        failing_ = false;
    }

    void start_counting() { sizes_.clear(); }
    const std::vector<DWORD>& sizes() const { return sizes_; }
    void fail(bool failing) { failing_ = failing; }

private:
    static BOOL WINAPI write_file(HANDLE file, LPCVOID bytes, DWORD size, LPDWORD written, LPOVERLAPPED overlapped) {
        sizes_.push_back(size);
        if (failing_) {
            SetLastError(ERROR_DISK_FULL);
            return FALSE;
        }
        return real_(file, bytes, size, written, overlapped);
    }

    SystemCallSwap swap_{"WriteFile", reinterpret_cast<sqlite3_syscall_ptr>(&write_file)};
    static inline WriteFileFunction real_ = nullptr;
    static inline std::vector<DWORD> sizes_;
    static inline bool failing_ = false;
};

using ReadFileFunction = BOOL(WINAPI*)(HANDLE, LPVOID, DWORD, LPDWORD, LPOVERLAPPED);

// Stands in for ReadFile while a test runs: counts the calls.
class ReadFileHook {
public:
    ReadFileHook() {
        real_ = swap_.real<ReadFileFunction>();
        calls_ = 0;
    }

    void start_counting() { calls_ = 0; }
    std::size_t calls() const { return calls_; }

private:
    static BOOL WINAPI read_file(HANDLE file, LPVOID bytes, DWORD size, LPDWORD read, LPOVERLAPPED overlapped) {
        ++calls_;
        return real_(file, bytes, size, read, overlapped);
    }

    SystemCallSwap swap_{"ReadFile", reinterpret_cast<sqlite3_syscall_ptr>(&read_file)};
    static inline ReadFileFunction real_ = nullptr;
    static inline std::size_t calls_ = 0;
};

std::vector<char> file_bytes(const fs::path& path) {
    std::ifstream file(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

// The log without what differs between any two runs: the random salts, and the checksums that
// start from them.
std::vector<char> log_without_salts(const fs::path& path) {
    std::vector<char> log = file_bytes(path);
    if (log.size() < 32) {
        return log;
    }
    const std::size_t page_size = (static_cast<unsigned char>(log[10]) << 8) | static_cast<unsigned char>(log[11]);
    std::fill(log.begin() + 16, log.begin() + 32, 0);
    for (std::size_t frame = 32; frame + 24 <= log.size(); frame += 24 + page_size) {
        std::fill(log.begin() + frame + 8, log.begin() + frame + 24, 0);
    }
    return log;
}

fs::path with_suffix(fs::path path, const wchar_t* suffix) {
    path += suffix;
    return path;
}

// A copy of the database and its log as they are on disk now, as a crash would leave them.
fs::path copy_of_files(const fs::path& database, const fs::path& folder) {
    fs::create_directories(folder);
    const fs::path copy = folder / database.filename();
    fs::copy_file(database, copy);
    fs::copy_file(with_suffix(database, L"-wal"), with_suffix(copy, L"-wal"));
    return copy;
}

bool integrity_is_ok(RawDatabase& database) {
    return database.query_int64("SELECT count(*) FROM pragma_integrity_check WHERE integrity_check='ok';") == 1;
}

class WalGatheringVfsTest : public ::testing::Test {
protected:
    std::unique_ptr<RawDatabase> open_writer(const fs::path& path) {
        auto writer = std::make_unique<RawDatabase>(path, WalGatheringVfs::for_writers().name());
        writer->exec(log_settings);
        return writer;
    }

    testing::TemporaryFolder folder_;
    WriteFileHook write_file_;
    ReadFileHook read_file_;
};

// Large commits, a transaction that spills pages and rewrites them in the log, one that spills
// and rolls back, and small commits after it.
void write_history(RawDatabase& database) {
    database.exec(log_settings);
    database.exec(insert_items(1, 3000));
    database.exec(
        "PRAGMA cache_size=8; BEGIN; UPDATE item SET label=label||'a'; "
        "UPDATE item SET label=label||'b' WHERE id%3=0; COMMIT;");
    database.exec("BEGIN; UPDATE item SET label=upper(label)||'c';");
    database.exec("ROLLBACK; PRAGMA cache_size=-2000;");
    for (int row = 0; row < 5; ++row) {
        database.exec(insert_items(5000 + row, 1));
    }
}

TEST_F(WalGatheringVfsTest, LeavesTheFilesTheDefaultLayerLeaves) {
    const fs::path plain = folder_.path() / L"plain.db";
    const fs::path gathered = folder_.path() / L"gathered.db";
    auto plain_writer = std::make_unique<RawDatabase>(plain);
    auto gathering_writer = open_writer(gathered);
    write_history(*plain_writer);
    write_history(*gathering_writer);

    const std::vector<char> plain_log = log_without_salts(with_suffix(plain, L"-wal"));
    EXPECT_GT(plain_log.size(), 1000000u);
    EXPECT_TRUE(plain_log == log_without_salts(with_suffix(gathered, L"-wal")));

    plain_writer.reset();  // the last connection checkpoints the log into the database
    gathering_writer.reset();
    EXPECT_TRUE(file_bytes(plain) == file_bytes(gathered));
}

TEST_F(WalGatheringVfsTest, ACheckpointReadsTheLogOnceAndCopiesItAsTheDefaultLayerDoes) {
    const fs::path plain = folder_.path() / L"plain.db";
    const fs::path gathered = folder_.path() / L"gathered.db";
    RawDatabase plain_writer(plain);
    auto gathering_writer = open_writer(gathered);
    write_history(plain_writer);
    write_history(*gathering_writer);

    read_file_.start_counting();
    plain_writer.exec("PRAGMA wal_checkpoint(PASSIVE);");
    EXPECT_GT(read_file_.calls(), 100u);  // one a page
    read_file_.start_counting();
    gathering_writer->exec("PRAGMA wal_checkpoint(PASSIVE);");
    EXPECT_EQ(read_file_.calls(), 1u);
    EXPECT_TRUE(file_bytes(plain) == file_bytes(gathered));
}

// Once a checkpoint has copied every frame, the next commit writes the log anew from its start:
// the next checkpoint copies the new frames, not what the one before read at the same places.
TEST_F(WalGatheringVfsTest, ALogWrittenAnewAfterACheckpointIsReadAnewByTheNext) {
    const fs::path path = folder_.path() / L"history.db";
    auto writer = open_writer(path);
    writer->exec(insert_items(1, 3000));
    writer->exec("PRAGMA wal_checkpoint(PASSIVE);");
    writer->exec("UPDATE item SET label=label||'+' WHERE id%2=0;");
    writer->exec("PRAGMA wal_checkpoint(PASSIVE);");
    writer.reset();

    RawDatabase reopened(path);
    EXPECT_EQ(reopened.query_int64("SELECT count(*) FROM item WHERE label LIKE '%+';"), 1500);
    EXPECT_TRUE(integrity_is_ok(reopened));
}

TEST_F(WalGatheringVfsTest, FailedCommitIsNeverSeenAndEarlierCommitsStay) {
    const fs::path path = folder_.path() / L"history.db";
    auto writer = open_writer(path);
    for (int first : {1, 101, 201}) {
        writer->exec(insert_items(first, 100));
    }
    RawDatabase reader(path);
    ASSERT_EQ(reader.query_int64("SELECT count(*) FROM item;"), 300);

    write_file_.start_counting();
    write_file_.fail(true);
    writer->exec("BEGIN;" + insert_items(301, 100));
    try {
        writer->exec("COMMIT;");
        ADD_FAILURE() << "the commit succeeded";
    } catch (const std::runtime_error& error) {
        EXPECT_STREQ(error.what(), "test statement failed: database or disk is full");
    }
    write_file_.fail(false);
    // The commit's frames were one write call, the one that failed.
    EXPECT_EQ(write_file_.sizes().size(), 1u);

    EXPECT_EQ(reader.query_int64("SELECT count(*) FROM item;"), 300);
    // The writer reads the log again, and any byte of the failed commit still held would be
    // written now.
    EXPECT_EQ(writer->query_int64("SELECT count(*) FROM item;"), 300);
    {
        RawDatabase copy(copy_of_files(path, folder_.path() / L"copy"));
        EXPECT_EQ(copy.query_int64("SELECT count(*) FROM item;"), 300);
        EXPECT_TRUE(integrity_is_ok(copy));
    }
    writer->exec(insert_items(1001, 10));
    EXPECT_EQ(reader.query_int64("SELECT count(*) FROM item WHERE id>300 AND id<=1000;"), 0);

    writer.reset();
    RawDatabase reopened(path);
    EXPECT_EQ(reopened.query_int64("SELECT count(*) FROM item;"), 310);
    EXPECT_EQ(reopened.query_int64("SELECT count(*) FROM item WHERE id>300 AND id<=1000;"), 0);
    EXPECT_TRUE(integrity_is_ok(reopened));
}

TEST_F(WalGatheringVfsTest, CopyTakenRightAfterACommitWithRewrittenFramesRecoversIt) {
    const fs::path path = folder_.path() / L"history.db";
    auto writer = open_writer(path);
    writer->exec(insert_items(1, 10));
    write_file_.start_counting();
    writer->exec("PRAGMA cache_size=8; BEGIN;" + insert_items(11, 2000) + "UPDATE item SET label=label||'+'; COMMIT;");
    // A frame header written alone: the transaction rewrote frames it had already spilled, and
    // their checksums were redone at the commit.
    EXPECT_NE(std::find(write_file_.sizes().begin(), write_file_.sizes().end(), DWORD{24}), write_file_.sizes().end());

    RawDatabase copy(copy_of_files(path, folder_.path() / L"copy"));
    EXPECT_EQ(copy.query_int64("SELECT count(*) FROM item WHERE label LIKE '%+';"), 2010);
    EXPECT_TRUE(integrity_is_ok(copy));
}

}  // namespace
}  // namespace vantrel
