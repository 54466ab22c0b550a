// Runs a test's code at the first allocation one thread makes, so that a test can see
// what the code under test holds at that moment (a lock it should not hold while it
// copies, for instance). The test program's operator new is replaced for this.
#pragma once

#include <functional>

namespace vantrel::testing {

// Armed for the thread that constructs it: the next allocation that thread makes runs
// `action` first, once, on that thread (its own allocations pass unhooked). Destroying
// the hook disarms it. One hook per thread at a time.
class FirstAllocationHook {
public:
    explicit FirstAllocationHook(std::function<void()> action);
    ~FirstAllocationHook();

    FirstAllocationHook(const FirstAllocationHook&) = delete;
    FirstAllocationHook& operator=(const FirstAllocationHook&) = delete;

    bool fired() const noexcept { return fired_; }

private:
    friend void run_first_allocation_hook();

    std::function<void()> action_;
    bool fired_ = false;
};

}  // namespace vantrel::testing
