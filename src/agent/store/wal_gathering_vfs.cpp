#include "agent/store/wal_gathering_vfs.h"

#include <algorithm>
#include <cstddef>
#include <new>
#include <span>

#include "agent/store/store_error.h"
#include "agent/store/wal_frame_gatherer.h"

namespace vantrel {
namespace {

// A write-ahead log opened through the layer: the lower layer's file, and what is held for it.
class GatheredLog final : public LogFileWriter {
public:
    GatheredLog(sqlite3_file* lower, std::atomic<std::uint64_t>& writes_issued)
        : lower_(lower), writes_issued_(writes_issued), gatherer_(*this) {}

    int write(std::span<const std::byte> bytes, std::int64_t offset) noexcept override {
        writes_issued_.fetch_add(1, std::memory_order_relaxed);
        return lower_->pMethods->xWrite(lower_, bytes.data(), static_cast<int>(bytes.size()), offset);
    }

    sqlite3_file* lower() const noexcept { return lower_; }
    WalFrameGatherer& gatherer() noexcept { return gatherer_; }

private:
    sqlite3_file* lower_;                        // in the same block as SQLite's file object
    std::atomic<std::uint64_t>& writes_issued_;  // the layer's count
    WalFrameGatherer gatherer_;
};

// The block SQLite allocates for each file the layer opens. A log's slot holds SQLite's file
// object and the log's state, with the lower layer's file object after them; any other file is
// the lower layer's file object itself, at the block's start.
struct LogSlot {
    sqlite3_file base;  // first, as SQLite expects
    GatheredLog* log;
    std::atomic<std::uint64_t>* writes_requested;
};

constexpr std::size_t lower_file_offset =
    (sizeof(LogSlot) + alignof(std::max_align_t) - 1) / alignof(std::max_align_t) * alignof(std::max_align_t);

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
    return after_flush(file, [&](sqlite3_file* lower) { return lower->pMethods->xRead(lower, buffer, size, offset); });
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
    if ((flags & SQLITE_OPEN_WAL) == 0) {
        return layer.lower_->xOpen(layer.lower_, name, file, flags, out_flags);
    }
    file->pMethods = nullptr;  // SQLite closes only a file whose methods are set
    auto* lower_file = reinterpret_cast<sqlite3_file*>(reinterpret_cast<std::byte*>(file) + lower_file_offset);
    lower_file->pMethods = nullptr;
    const int result = layer.lower_->xOpen(layer.lower_, name, lower_file, flags, out_flags);
    if (result != SQLITE_OK) {
        if (lower_file->pMethods != nullptr) {
            lower_file->pMethods->xClose(lower_file);
        }
        return result;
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
