// Runs a test body on a thread of its own, whose per-thread graphics caches start empty.
#pragma once

#include <functional>
#include <thread>

namespace vantrel::testing {

inline void on_fresh_thread(const std::function<void()>& body) {
    std::thread(body).join();
}

}  // namespace vantrel::testing
