// The write-ahead log of the history database: the one place that decides when what it holds is
// copied into the database, when it starts anew, and when it is left for the next open.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>

#include "agent/store/sqlite/lock_wait.h"

struct sqlite3;

namespace vantrel {

class StopLook;

// A log longer than this is long: work that adds to it in batches (a prune) copies it back into
// the database and empties it before it adds more, and a stop leaves it for the next open.
inline constexpr std::uint64_t long_log_bytes = 8 * 1024 * 1024;

// How long long work tries again to copy a long log back and empty it before it says a reader
// holds it: a statement of another connection that keeps part of it for a moment (a one-statement
// query, a policy write of the agent's own) is over well within it, while a reader that keeps its
// snapshot (a backup, a report tool) holds it longer.
inline constexpr std::chrono::milliseconds reader_patience{1000};

// The write-ahead log as one connection of the history sees it.
//
// The storage thread's writer keeps it: a commit that leaves the log at least as long as the
// connection's copy length copies what it can into the database (a passive checkpoint), as
// SQLite's own copy would, and long work makes room before and after each of its batches.
// Every other connection is a guest: its commits leave the log to the keeper, so that a policy
// write or a client's request never waits for a copy, and its close leaves a long log too.
// Once the stop of its store is asked, no copy begins, one under way ends (the copy is one step
// of SQLite's, seconds for a batch of a trim under Wine, that asks nothing by itself), and the
// close leaves a long log for the next open: the stop never waits for it. What the log holds is
// committed either way.
//
// A reader of another program reads the database as it was when its read began: what was
// committed since stays in the log, and the log cannot start anew, until that reader ends. Long
// work that finds the log long and held so for `reader_patience` stops adding to it
// (`Room::held_by_reader`), while the keeper's own steps, a few pages each, go on.
//
// Owned by the store whose connection it serves, on the store's thread.
class WriteAheadLog {
public:
    enum class Role { keeper, guest };

    // What the log needs of its store, which outlives it: the connection as its settings left
    // it, the store's stop and waits for a lock, and its own wait for a lock (SQLite's busy
    // handler), which emptying the log sets aside while it asks for readers.
    struct Connection {
        sqlite3* connection = nullptr;
        const StopLook* stop = nullptr;
        const LockWaits* lock_waits = nullptr;
        std::filesystem::path log_file;  // the database's "-wal"
        int (*wait_for_lock)(void*, int) = nullptr;
        void* wait_for_lock_context = nullptr;
    };

    WriteAheadLog() = default;
    WriteAheadLog(const WriteAheadLog&) = delete;
    WriteAheadLog& operator=(const WriteAheadLog&) = delete;

    // From the connection's settings on: the copy after commits is this one's, from
    // `copy_from_pages` on for a keeper, never for a guest.
    void take_over(Connection connection, Role role, int copy_from_pages) noexcept;

    enum class Room {
        made,            // the log is short, or was copied and emptied
        held_by_reader,  // the log is long and another program's reader keeps it so
    };
    // Before and after each batch of long work: copies what it can, and empties a long log once
    // all of it is copied. Waits for another connection's copy under way to end; another
    // program's write lock is waited for as a statement waits for it, then thrown. A long log
    // that another connection keeps from being copied or emptied is tried again in slices of the
    // store's waits for a lock, and said held by a reader once it still is after
    // `reader_patience`; from then on, while it stays held, it is said so at the first try, so
    // that work going on in rounds looks once a round. Throws StoreWorkStopped once the store's
    // stop is asked, leaving the log as it is.
    Room make_room();
    // Copies what it can, for the storage thread's cadence.
    void copy();

    // While it lives, commits leave the log as it is, however long it grows: the long work
    // under way makes room between its batches instead, looking at the stop.
    class Paused {
    public:
        explicit Paused(WriteAheadLog& log) noexcept : log_(log), was_paused_(log.paused_) { log_.paused_ = true; }
        ~Paused() { log_.paused_ = was_paused_; }
        Paused(const Paused&) = delete;
        Paused& operator=(const Paused&) = delete;

    private:
        WriteAheadLog& log_;
        const bool was_paused_;
    };

    // Just before the connection closes: a long log stays for the next open unless this is the
    // keeper and its stop was not asked.
    void before_close() noexcept;

private:
    friend class HistoryStoreTestAccess;  // lowers the copy length

    struct Copied {
        std::int64_t log_pages = 0;
        std::int64_t copied_pages = 0;
    };

    Room try_to_make_room();                 // once, but for another connection's copy under way
    std::optional<Copied> copy_passively();  // empty while another connection copies
    bool start_anew();                       // false while a reader still reads from the log
    void sleep_one_slice() const;            // of a wait; throws StoreWorkStopped at the stop
    bool long_log(std::int64_t pages);
    bool stop_asked() const noexcept;
    static int after_commit(void* log, sqlite3* connection, const char* schema, int log_pages) noexcept;

    Connection connection_;  // none until `take_over`
    Role role_ = Role::guest;
    int copy_from_pages_ = 0;
    bool paused_ = false;
    bool held_by_reader_ = false;  // the last room made said so
};

}  // namespace vantrel
