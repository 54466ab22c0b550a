// A client's retention change or clear, handed from the query thread to the storage thread.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <stop_token>

namespace vantrel {

// The trims of the history that clients asked for and the storage thread has yet to make. The
// query thread stores what a client asked (the retention, or the instant of a clear) and asks
// here; the storage thread, the one writer of long work, applies the retention between two of
// its persistence steps and says how far it got; the client's answer waits for that, or for
// the agent's stop, which then never waits for the work. Owned by HistoryAccess; any thread
// may call any member.
class HistoryTrims {
public:
    enum class Outcome {
        trimmed,         // the storage thread applied the retention after the ask
        stopped,         // the waiter's stop came first; the work stays to be done
        storage_failed,  // the storage thread failed meanwhile; its next open applies the retention
    };

    // The query thread's side: asks for a trim after storing what it is to trim to, and waits.
    std::uint64_t ask();  // a ticket for `wait`
    Outcome wait(std::uint64_t ticket, const std::stop_token& stop);

    // The storage thread's side. A retention that begins after `asked_so_far` was read answers
    // every ask up to it, once `trimmed` says it ended; `failed` ends the waits of the asks
    // made before it.
    bool pending() const;
    std::uint64_t asked_so_far() const;
    void trimmed(std::uint64_t ticket);
    void failed();

private:
    mutable std::mutex mutex_;      // guards every member below
    std::condition_variable told_;  // signalled at every trim, failure and ask
    std::uint64_t asked_ = 0;       // tickets given
    std::uint64_t trimmed_ = 0;     // tickets answered by a retention that ended
    std::uint64_t failed_ = 0;      // tickets whose retention failed with the storage thread
};

}  // namespace vantrel
