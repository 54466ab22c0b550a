// The largest size a file reaches while work goes on beside it, for the benchmarks that watch
// the history's log grow.
#pragma once

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <system_error>
#include <thread>
#include <utility>

namespace vantrel::testing {

// Looks at the size of `file` every 100 ms on a thread of its own, from its construction until
// `stop`, and keeps the largest; a missing file counts for nothing. Owned by the benchmark's
// thread, which alone calls `stop`.
class LargestFileSize {
public:
    explicit LargestFileSize(std::filesystem::path file) : file_(std::move(file)), watcher_([this] { watch(); }) {}
    ~LargestFileSize() { stop(); }
    LargestFileSize(const LargestFileSize&) = delete;
    LargestFileSize& operator=(const LargestFileSize&) = delete;

    // Ends the watch; the largest size it saw.
    std::uintmax_t stop() {
        done_.store(true);
        if (watcher_.joinable()) {
            watcher_.join();
        }
        return largest_;
    }

private:
    void watch() {
        while (!done_.load()) {
            std::error_code missing;
            const std::uintmax_t size = std::filesystem::file_size(file_, missing);
            if (!missing) {
                largest_ = std::max(largest_, size);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
    }

    const std::filesystem::path file_;
    std::atomic<bool> done_{false};
    std::uintmax_t largest_ = 0;  // the watcher's until `stop` has joined it
    std::thread watcher_;         // last: it uses the members above
};

}  // namespace vantrel::testing
