// One lane of a descriptor catalogue's background lookups: a bounded request queue
// drained by one worker, and a bounded table of the answers.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

#include "agent/identity/least_recently_used.h"

namespace vantrel {

// A lookup's answer: `found` is false while nothing is known yet.
template <typename Value>
struct EnrichmentAnswer {
    bool found = false;
    Value value{};
};

// Lookups answer from the table or queue a request and answer "not yet"; the worker
// (`run`) takes requests in order, calls `work` outside the lock and stores its answer,
// or the default Value when `work` throws. A request of a key that is queued or being
// worked on is not queued again, and one that finds the queue full is dropped, so a
// later lookup asks again.
//
// Owned by the catalogue, which runs `run` on one thread of its own. The catalogue's
// mutex, shared by both of its lanes, guards every member.
template <typename Value>
class EnrichmentQueue {
public:
    using Work = std::function<Value(const std::wstring& path)>;

    // Throws std::invalid_argument "Descriptor enrichment queue capacity must be positive".
    EnrichmentQueue(std::mutex& mutex, std::uint64_t queue_capacity, std::size_t result_capacity, Work work)
        : mutex_(mutex), queue_capacity_(queue_capacity), result_capacity_(result_capacity), work_(std::move(work)) {
        if (queue_capacity_ == 0) {
            throw std::invalid_argument("Descriptor enrichment queue capacity must be positive");
        }
    }

    // Never waits for the work itself, only for the catalogue mutex.
    EnrichmentAnswer<Value> lookup(std::wstring_view path, const std::wstring& cache_key) {
        const std::lock_guard lock(mutex_);
        if (const auto found = results_.find(cache_key); found != results_.end()) {
            found->second.last_use = ++use_counter_;
            return {true, found->second.value};
        }
        if (!pending_.contains(cache_key) && requests_.size() < queue_capacity_) {
            pending_.insert(cache_key);
            requests_.push_back({cache_key, std::wstring(path)});
            ready_.notify_one();
        }
        return {};
    }

    // The worker's body: returns once a stop is requested, leaving queued requests undone.
    // A thread entry: what escapes besides the work's own errors (memory) ends the program.
    void run() noexcept {
        for (;;) {
            Request request;
            {
                std::unique_lock lock(mutex_);
                ready_.wait(lock, [this] { return stopping_ || !requests_.empty(); });
                if (stopping_) {
                    return;
                }
                request = std::move(requests_.front());
                requests_.pop_front();
            }
            Value value{};
            try {
                value = work_(request.path);
            } catch (...) {
                // An executable that cannot be examined is answered like one that says nothing.
            }
            const std::lock_guard lock(mutex_);
            pending_.erase(request.cache_key);
            results_.insert_or_assign(request.cache_key, Result{std::move(value), ++use_counter_});
            while (results_.size() > result_capacity_) {
                erase_least_recently_used(results_);
            }
        }
    }

    // Makes the worker return once it has finished the request it is working on.
    void request_stop() {
        const std::lock_guard lock(mutex_);
        stopping_ = true;
        ready_.notify_all();
    }

private:
    struct Request {
        std::wstring cache_key;  // descriptor cache key of the executable
        std::wstring path;       // the executable as the process record gave it
    };
    struct Result {
        Value value;
        std::uint64_t last_use = 0;  // use stamp: unique and increasing
    };

    std::mutex& mutex_;  // the catalogue's; not owned
    const std::uint64_t queue_capacity_;
    const std::size_t result_capacity_;
    const Work work_;

    // A plain flag rather than a stop token: the MinGW-w64 GCC 12 runtime can lose the
    // wake-up that ends a stop callback, which hangs the worker as it stops.
    std::condition_variable ready_;
    bool stopping_ = false;
    std::deque<Request> requests_;
    std::unordered_set<std::wstring> pending_;  // keys queued or being worked on
    std::unordered_map<std::wstring, Result> results_;
    std::uint64_t use_counter_ = 0;
};

}  // namespace vantrel
