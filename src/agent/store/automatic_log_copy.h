// The copy of the write-ahead log into the database that follows a commit, made so that a
// stop reaches it.
#pragma once

struct sqlite3;

namespace vantrel {

class StopLook;

// After a commit that leaves the log at least `log_pages` long, copies what it can of the log
// into the database, as SQLite's own automatic copy does (a passive checkpoint), unless paused.
// With a look at a stop, no copy begins once the stop is asked, and one under way ends when it
// is asked: a log that a trim or another program's reader left long takes seconds to copy
// under Wine, inside a commit that looks at nothing. What a copy leaves stays in the log,
// committed, for a later one. Owned by the store whose connection it serves, on its thread.
class AutomaticLogCopy {
public:
    // Takes the copy over from SQLite on `connection`, which then has no copy of its own.
    void take_over(sqlite3* connection, int log_pages) noexcept;
    void look_at(const StopLook* stop) noexcept { stop_ = stop; }  // none: never stopped
    int log_pages() const noexcept { return log_pages_; }

    // While it lives, commits leave the log as it is, however long it grows.
    class Paused {
    public:
        explicit Paused(AutomaticLogCopy& copy) noexcept : copy_(copy), was_paused_(copy.paused_) {
            copy_.paused_ = true;
        }
        ~Paused() { copy_.paused_ = was_paused_; }
        Paused(const Paused&) = delete;
        Paused& operator=(const Paused&) = delete;

    private:
        AutomaticLogCopy& copy_;
        const bool was_paused_;
    };

private:
    static int after_commit(void* copy, sqlite3* connection, const char* schema, int log_pages) noexcept;

    int log_pages_ = 0;  // the log's length from which a commit copies it
    bool paused_ = false;
    const StopLook* stop_ = nullptr;  // not owned
};

}  // namespace vantrel
