// Another program's hold on the history database: its write lock, a read snapshot, or all of it.
#pragma once

#include <filesystem>

struct sqlite3;

namespace vantrel::testing {

// The write lock of another program's connection while it lives.
class WriteLock {
public:
    explicit WriteLock(const std::filesystem::path& database);
    ~WriteLock();  // rolls the transaction back
    WriteLock(const WriteLock&) = delete;
    WriteLock& operator=(const WriteLock&) = delete;
    bool locked() const noexcept { return locked_; }

private:
    sqlite3* connection_ = nullptr;
    bool locked_ = false;
};

// Another program's read transaction while it lives: it sees the database as it was when it
// began, so no checkpoint copies what was committed after that back into the file.
class ReadSnapshot {
public:
    explicit ReadSnapshot(const std::filesystem::path& database);
    ~ReadSnapshot();  // ends the transaction
    ReadSnapshot(const ReadSnapshot&) = delete;
    ReadSnapshot& operator=(const ReadSnapshot&) = delete;
    bool reading() const noexcept { return reading_; }

private:
    sqlite3* connection_ = nullptr;
    bool reading_ = false;
};

// Another program's connection that keeps the whole database to itself while it lives (SQLite's
// exclusive locking mode): every other connection's read meets its lock, as the reads beside a
// connection that reads a long log into its index after a crash do until it is done.
class ExclusiveHold {
public:
    explicit ExclusiveHold(const std::filesystem::path& database);
    ~ExclusiveHold();  // lets go
    ExclusiveHold(const ExclusiveHold&) = delete;
    ExclusiveHold& operator=(const ExclusiveHold&) = delete;
    bool holding() const noexcept { return holding_; }

private:
    sqlite3* connection_ = nullptr;
    bool holding_ = false;
};

}  // namespace vantrel::testing
