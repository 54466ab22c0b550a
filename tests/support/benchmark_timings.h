// The timings of the repeated steps of a benchmark, with their percentiles.
#pragma once

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstddef>
#include <vector>

namespace vantrel::testing {

// Collects one duration per measured step; single thread.
class StepTimings {
public:
    using Clock = std::chrono::steady_clock;

    template <typename Step>
    void measure(Step&& step) {
        const Clock::time_point start = Clock::now();
        step();
        milliseconds_.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    }
    // A figure measured otherwise (CPU time, a count), kept beside the durations.
    void add(double value) { milliseconds_.push_back(value); }
    std::size_t count() const noexcept { return milliseconds_.size(); }
    // The smallest duration that `fraction` of the steps do not exceed (nearest rank); 0 without steps.
    double percentile(double fraction) {
        if (milliseconds_.empty()) {
            return 0;
        }
        std::sort(milliseconds_.begin(), milliseconds_.end());
        const auto rank = static_cast<std::size_t>(std::ceil(fraction * static_cast<double>(milliseconds_.size())));
        return milliseconds_[std::min(std::max(rank, std::size_t{1}), milliseconds_.size()) - 1];
    }

private:
    std::vector<double> milliseconds_;
};

}  // namespace vantrel::testing
