#include "agent/store/sqlite/wal_gathering_vfs.h"

#include <algorithm>
#include <cstddef>
#include <new>
#include <span>

#include "agent/store/sqlite/store_error.h"
#include "agent/store/sqlite/wal_frame_gatherer.h"
#include "agent/store/sqlite/wal_read_ahead.h"

namespace vantrel {
namespace {

// A write-ahead log opened through the layer: the lower layer's file, what is held for it, and
// what a checkpoint has read of it.
class GatheredLog final : public LogFileWriter, public LogFileReader {
public:
    GatheredLog(sqlite3_file* lower, std::atomic<std::uint64_t>& writes_issued)
        : lower_(lower), writes_issued_(writes_issued), gatherer_(*this), read_ahead_(*this) {}

    int write(std::span<const std::byte> bytes, std::int64_t offset) noexcept override {
        writes_issued_.fetch_add(1, std::memory_order_relaxed);
        return lower_->pMethods->xWrite(lower_, bytes.data(), static_cast<int>(bytes.size()), offset);
    }

    int read(std::span<std::byte> into, std::int64_t offset) noexcept override {
        return lower_->pMethods->xRead(lower_, into.data(), static_cast<int>(into.size()), offset);
    }

    int size(std::int64_t& bytes) noexcept override {
        sqlite3_int64 size = 0;
        const int result = lower_->pMethods->xFileSize(lower_, &size);
        bytes = size;
        return result;
    }

    sqlite3_file* lower() const noexcept { return lower_; }
    WalFrameGatherer& gatherer() noexcept { return gatherer_; }
    WalReadAhead& read_ahead() noexcept { return read_ahead_; }

private:
    sqlite3_file* lower_;                        // in the same block as SQLite's file object
    std::atomic<std::uint64_t>& writes_issued_;  // the layer's count
    WalFrameGatherer gatherer_;
    WalReadAhead read_ahead_;
};

// The checkpoint a connection of this thread is copying, from its start on the database file to
// its end: a checkpoint runs on its connection's thread and makes no other call meanwhile than
// its reads of the log and its writes to the database. Its log is known from its first read.
struct CheckpointCopy {
    bool copying = false;
    GatheredLog* log = nullptr;  // not owned; what it read is dropped at the end
};
thread_local CheckpointCopy checkpoint_copy;

// The block SQLite allocates for each file the layer opens. A log's slot holds SQLite's file
// object and the log's state, and a database's SQLite's file object alone, with the lower
// layer's file object after them; any other file (a journal, a temporary file) is the lower
// layer's file object itself, at the block's start.
struct LogSlot {
    sqlite3_file base;  // first, as SQLite expects
    GatheredLog* log;
    std::atomic<std::uint64_t>* writes_requested;
};

constexpr std::size_t lower_file_offset =
    (sizeof(LogSlot) + alignof(std::max_align_t) - 1) / alignof(std::max_align_t) * alignof(std::max_align_t);

sqlite3_file* lower_file_of(sqlite3_file* file) noexcept {
    return reinterpret_cast<sqlite3_file*>(reinterpret_cast<std::byte*>(file) + lower_file_offset);
}

LogSlot& slot_of(sqlite3_file* file) noexcept {
    return *reinterpret_cast<LogSlot*>(file);
}

GatheredLog& log_of(sqlite3_file* file) noexcept {
    return *slot_of(file).log;
}

// Writes what is held, then makes `call` on the lower layer's file: SQLite's later calls must
// find the file as it wrote it, and a failure to write the held bytes is that call's failure.
template <typename Call>
int after_flush(sqlite3_file* file, Call call) noexcept {
    GatheredLog& log = log_of(file);
    if (const int result = log.gatherer().flush(); result != SQLITE_OK) {
        return result;
    }
    return call(log.lower());
}

int close_log(sqlite3_file* file) noexcept {
    GatheredLog* log = slot_of(file).log;
    if (checkpoint_copy.log == log) {
        checkpoint_copy.log = nullptr;
    }
    const int flushed = log->gatherer().flush();
    sqlite3_file* lower = log->lower();
    const int closed = lower->pMethods->xClose(lower);
    delete log;
    file->pMethods = nullptr;
    return flushed != SQLITE_OK ? flushed : closed;
}

int write_log(sqlite3_file* file, const void* bytes, int size, sqlite3_int64 offset) noexcept {
    slot_of(file).writes_requested->fetch_add(1, std::memory_order_relaxed);
    return log_of(file).gatherer().write(
        std::span(static_cast<const std::byte*>(bytes), static_cast<std::size_t>(size)), offset);
}

int read_log(sqlite3_file* file, void* buffer, int size, sqlite3_int64 offset) noexcept {
    GatheredLog& log = log_of(file);
    if (const int result = log.gatherer().flush(); result != SQLITE_OK) {
        return result;
    }
    const std::span into(static_cast<std::byte*>(buffer), static_cast<std::size_t>(size));
    if (!checkpoint_copy.copying) {
        return log.read(into, offset);
    }
    checkpoint_copy.log = &log;
    return log.read_ahead().read(into, offset);
}

int truncate_log(sqlite3_file* file, sqlite3_int64 size) noexcept {
    return after_flush(file, [&](sqlite3_file* lower) { return lower->pMethods->xTruncate(lower, size); });
}

int sync_log(sqlite3_file* file, int flags) noexcept {
    return after_flush(file, [&](sqlite3_file* lower) { return lower->pMethods->xSync(lower, flags); });
}

int log_size(sqlite3_file* file, sqlite3_int64* size) noexcept {
    return after_flush(file, [&](sqlite3_file* lower) { return lower->pMethods->xFileSize(lower, size); });
}

int lock_log(sqlite3_file* file, int level) noexcept {
    return after_flush(file, [&](sqlite3_file* lower) { return lower->pMethods->xLock(lower, level); });
}

int unlock_log(sqlite3_file* file, int level) noexcept {
    return after_flush(file, [&](sqlite3_file* lower) { return lower->pMethods->xUnlock(lower, level); });
}

int check_log_reserved_lock(sqlite3_file* file, int* reserved) noexcept {
    return after_flush(file, [&](sqlite3_file* lower) { return lower->pMethods->xCheckReservedLock(lower, reserved); });
}

int control_log(sqlite3_file* file, int operation, void* argument) noexcept {
    return after_flush(file,
                       [&](sqlite3_file* lower) { return lower->pMethods->xFileControl(lower, operation, argument); });
}

// These two cannot report a failure, and neither depends on the file's content.
int log_sector_size(sqlite3_file* file) noexcept {
    sqlite3_file* lower = log_of(file).lower();
    return lower->pMethods->xSectorSize(lower);
}

int log_device_characteristics(sqlite3_file* file) noexcept {
    sqlite3_file* lower = log_of(file).lower();
    return lower->pMethods->xDeviceCharacteristics(lower);
}

// Version 1: SQLite maps and locks the shared index through the database file, and maps only
// the database file into memory, so a log is never asked for more.
constexpr sqlite3_io_methods log_methods = {
    1,
    close_log,
    read_log,
    write_log,
    truncate_log,
    sync_log,
    log_size,
    lock_log,
    unlock_log,
    check_log_reserved_lock,
    control_log,
    log_sector_size,
    log_device_characteristics,
    nullptr,  // the shared index's calls
    nullptr,
    nullptr,
    nullptr,
    nullptr,  // memory mapping
    nullptr,
};

// A database file opened through the layer passes every call on to the lower layer's file; the
// start and end of a checkpoint's copying are noted on the way.
template <auto Method>
struct PassOn;

template <typename Result, typename... Arguments, Result (*sqlite3_io_methods::*Method)(sqlite3_file*, Arguments...)>
struct PassOn<Method> {
    static Result call(sqlite3_file* file, Arguments... arguments) noexcept {
        sqlite3_file* lower = lower_file_of(file);
        return (lower->pMethods->*Method)(lower, arguments...);
    }
};

int close_database(sqlite3_file* file) noexcept {
    const int result = PassOn<&sqlite3_io_methods::xClose>::call(file);
    file->pMethods = nullptr;
    return result;
}

int control_database(sqlite3_file* file, int operation, void* argument) noexcept {
    if (operation == SQLITE_FCNTL_CKPT_START) {
        checkpoint_copy = {true, nullptr};
    } else if (operation == SQLITE_FCNTL_CKPT_DONE) {
        if (checkpoint_copy.log != nullptr) {
            checkpoint_copy.log->read_ahead().clear();
        }
        checkpoint_copy = {};
    }
    return PassOn<&sqlite3_io_methods::xFileControl>::call(file, operation, argument);
}

// As many of the calls as the lower layer's file has: SQLite asks only for those of its version.
constexpr sqlite3_io_methods database_methods(int version) {
    return {
        version,
        close_database,
        PassOn<&sqlite3_io_methods::xRead>::call,
        PassOn<&sqlite3_io_methods::xWrite>::call,
        PassOn<&sqlite3_io_methods::xTruncate>::call,
        PassOn<&sqlite3_io_methods::xSync>::call,
        PassOn<&sqlite3_io_methods::xFileSize>::call,
        PassOn<&sqlite3_io_methods::xLock>::call,
        PassOn<&sqlite3_io_methods::xUnlock>::call,
        PassOn<&sqlite3_io_methods::xCheckReservedLock>::call,
        control_database,
        PassOn<&sqlite3_io_methods::xSectorSize>::call,
        PassOn<&sqlite3_io_methods::xDeviceCharacteristics>::call,
        PassOn<&sqlite3_io_methods::xShmMap>::call,
        PassOn<&sqlite3_io_methods::xShmLock>::call,
        PassOn<&sqlite3_io_methods::xShmBarrier>::call,
        PassOn<&sqlite3_io_methods::xShmUnmap>::call,
        PassOn<&sqlite3_io_methods::xFetch>::call,
        PassOn<&sqlite3_io_methods::xUnfetch>::call,
    };
}
constexpr sqlite3_io_methods database_methods_by_version[] = {database_methods(1), database_methods(2),
                                                              database_methods(3)};

}  // namespace

WalGatheringVfs::WalGatheringVfs(std::string name, sqlite3_vfs* lower) : name_(std::move(name)), lower_(lower) {
    vfs_.iVersion = std::min(lower->iVersion, 3);
    vfs_.szOsFile = static_cast<int>(lower_file_offset) + lower->szOsFile;
    vfs_.mxPathname = lower->mxPathname;
    vfs_.zName = name_.c_str();
    vfs_.pAppData = this;
    vfs_.xOpen = open;
    vfs_.xDelete = [](sqlite3_vfs* vfs, const char* path, int sync_folder) {
        sqlite3_vfs* below = lower_of(vfs);
        return below->xDelete(below, path, sync_folder);
    };
    vfs_.xAccess = [](sqlite3_vfs* vfs, const char* path, int flags, int* result) {
        sqlite3_vfs* below = lower_of(vfs);
        return below->xAccess(below, path, flags, result);
    };
    vfs_.xFullPathname = [](sqlite3_vfs* vfs, const char* path, int size, char* full) {
        sqlite3_vfs* below = lower_of(vfs);
        return below->xFullPathname(below, path, size, full);
    };
    vfs_.xDlOpen = [](sqlite3_vfs* vfs, const char* path) {
        sqlite3_vfs* below = lower_of(vfs);
        return below->xDlOpen(below, path);
    };
    vfs_.xDlError = [](sqlite3_vfs* vfs, int size, char* message) {
        sqlite3_vfs* below = lower_of(vfs);
        below->xDlError(below, size, message);
    };
    vfs_.xDlSym = [](sqlite3_vfs* vfs, void* library, const char* symbol) {
        sqlite3_vfs* below = lower_of(vfs);
        return below->xDlSym(below, library, symbol);
    };
    vfs_.xDlClose = [](sqlite3_vfs* vfs, void* library) {
        sqlite3_vfs* below = lower_of(vfs);
        below->xDlClose(below, library);
    };
    vfs_.xRandomness = [](sqlite3_vfs* vfs, int size, char* bytes) {
        sqlite3_vfs* below = lower_of(vfs);
        return below->xRandomness(below, size, bytes);
    };
    vfs_.xSleep = [](sqlite3_vfs* vfs, int microseconds) {
        sqlite3_vfs* below = lower_of(vfs);
        return below->xSleep(below, microseconds);
    };
    vfs_.xCurrentTime = [](sqlite3_vfs* vfs, double* julian_day) {
        sqlite3_vfs* below = lower_of(vfs);
        return below->xCurrentTime(below, julian_day);
    };
    vfs_.xGetLastError = [](sqlite3_vfs* vfs, int size, char* message) {
        sqlite3_vfs* below = lower_of(vfs);
        return below->xGetLastError(below, size, message);
    };
    vfs_.xCurrentTimeInt64 = [](sqlite3_vfs* vfs, sqlite3_int64* milliseconds) {
        sqlite3_vfs* below = lower_of(vfs);
        return below->xCurrentTimeInt64(below, milliseconds);
    };
    vfs_.xSetSystemCall = [](sqlite3_vfs* vfs, const char* call, sqlite3_syscall_ptr function) {
        sqlite3_vfs* below = lower_of(vfs);
        return below->xSetSystemCall(below, call, function);
    };
    vfs_.xGetSystemCall = [](sqlite3_vfs* vfs, const char* call) {
        sqlite3_vfs* below = lower_of(vfs);
        return below->xGetSystemCall(below, call);
    };
    vfs_.xNextSystemCall = [](sqlite3_vfs* vfs, const char* call) {
        sqlite3_vfs* below = lower_of(vfs);
        return below->xNextSystemCall(below, call);
    };
    if (const int result = sqlite3_vfs_register(&vfs_, 0); result != SQLITE_OK) {
        throw StoreError("sqlite3_vfs_register failed", result);
    }
}

WalGatheringVfs::~WalGatheringVfs() {
    sqlite3_vfs_unregister(&vfs_);
}

WalGatheringVfs& WalGatheringVfs::for_writers() {
    // Never destroyed: a connection still open while the process exits keeps using it.
    static WalGatheringVfs* const layer = new WalGatheringVfs("vantrel-writer", sqlite3_vfs_find(nullptr));
    return *layer;
}

LogWriteCounts WalGatheringVfs::log_write_counts() const noexcept {
    return {log_writes_requested_.load(std::memory_order_relaxed), log_writes_issued_.load(std::memory_order_relaxed)};
}

sqlite3_vfs* WalGatheringVfs::lower_of(sqlite3_vfs* vfs) noexcept {
    return static_cast<WalGatheringVfs*>(vfs->pAppData)->lower_;
}

int WalGatheringVfs::open(sqlite3_vfs* vfs, sqlite3_filename name, sqlite3_file* file, int flags,
                          int* out_flags) noexcept {
    WalGatheringVfs& layer = *static_cast<WalGatheringVfs*>(vfs->pAppData);
    if ((flags & (SQLITE_OPEN_WAL | SQLITE_OPEN_MAIN_DB)) == 0) {
        return layer.lower_->xOpen(layer.lower_, name, file, flags, out_flags);
    }
    file->pMethods = nullptr;  // SQLite closes only a file whose methods are set
    sqlite3_file* lower_file = lower_file_of(file);
    lower_file->pMethods = nullptr;
    const int result = layer.lower_->xOpen(layer.lower_, name, lower_file, flags, out_flags);
    if (result != SQLITE_OK) {
        if (lower_file->pMethods != nullptr) {
            lower_file->pMethods->xClose(lower_file);
        }
        return result;
    }
    if ((flags & SQLITE_OPEN_MAIN_DB) != 0) {
        const int version = std::clamp(lower_file->pMethods->iVersion, 1, 3);
        file->pMethods = &database_methods_by_version[version - 1];
        return SQLITE_OK;
    }
    auto* log = new (std::nothrow) GatheredLog(lower_file, layer.log_writes_issued_);
    if (log == nullptr) {
        lower_file->pMethods->xClose(lower_file);
        return SQLITE_NOMEM;
    }
    LogSlot& slot = slot_of(file);
    slot.log = log;
    slot.writes_requested = &layer.log_writes_requested_;
    slot.base.pMethods = &log_methods;
    return SQLITE_OK;
}

}  // namespace vantrel
