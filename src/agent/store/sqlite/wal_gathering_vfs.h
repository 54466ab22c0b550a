// An SQLite file layer for the writer's connections that joins each commit's log writes into one
// call, and a checkpoint's log reads into a few.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include <sqlite3.h>

namespace vantrel {

// Write calls on write-ahead logs opened through one `WalGatheringVfs`.
struct LogWriteCounts {
    std::uint64_t requested = 0;  // by SQLite
    std::uint64_t issued = 0;     // to the layer below, after gathering
};

// A file layer registered with SQLite under its own name (never the default), over another
// layer to which it passes every call. Only the calls on a write-ahead log change on their way:
// a `WalFrameGatherer` joins a commit's frames into one write call, so the bytes and their
// order in the file stay those SQLite wrote. Every other call on the log that can fail first
// writes what is held, so reads, syncs and size queries see the file as SQLite wrote it. While
// a checkpoint copies the log into the database (which the database file's calls tell), a
// `WalReadAhead` serves its reads of the log from blocks read whole. The journals are the lower
// layer's own files.
// Must outlive every connection opened through it; any thread may open connections with it.
class WalGatheringVfs {
public:
    // Registers the layer as `name` over `lower`; throws StoreError when SQLite refuses it.
    WalGatheringVfs(std::string name, sqlite3_vfs* lower);
    ~WalGatheringVfs();  // unregisters
    WalGatheringVfs(const WalGatheringVfs&) = delete;
    WalGatheringVfs& operator=(const WalGatheringVfs&) = delete;

    // The layer the writer's connections use, over SQLite's default; registered on first use,
    // by whichever thread comes first, and kept for the life of the process.
    static WalGatheringVfs& for_writers();

    const char* name() const noexcept { return name_.c_str(); }
    LogWriteCounts log_write_counts() const noexcept;

private:
    static int open(sqlite3_vfs* vfs, sqlite3_filename name, sqlite3_file* file, int flags, int* out_flags) noexcept;
    static sqlite3_vfs* lower_of(sqlite3_vfs* vfs) noexcept;

    std::string name_;
    sqlite3_vfs* lower_;  // not owned: SQLite keeps every registered layer
    sqlite3_vfs vfs_{};   // what SQLite sees; its pAppData is this object
    std::atomic<std::uint64_t> log_writes_requested_{0};
    std::atomic<std::uint64_t> log_writes_issued_{0};
};

}  // namespace vantrel
