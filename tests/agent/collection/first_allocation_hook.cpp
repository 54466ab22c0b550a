// The test program's operator new and delete, which give a thread's armed hook its turn.
#include "first_allocation_hook.h"

#include <cstdlib>
#include <new>
#include <utility>

namespace vantrel::testing {
namespace {

thread_local FirstAllocationHook* armed_hook = nullptr;  // not owned

}  // namespace

void run_first_allocation_hook() {
    if (FirstAllocationHook* hook = std::exchange(armed_hook, nullptr)) {
        hook->fired_ = true;
        hook->action_();
    }
}

FirstAllocationHook::FirstAllocationHook(std::function<void()> action) : action_(std::move(action)) {
    armed_hook = this;
}

FirstAllocationHook::~FirstAllocationHook() {
    if (armed_hook == this) {
        armed_hook = nullptr;
    }
}

}  // namespace vantrel::testing

// The library's other forms of new and delete (arrays, nothrow, sized) call these.
void* operator new(std::size_t size) {
    vantrel::testing::run_first_allocation_hook();
    for (;;) {
        if (void* block = std::malloc(size == 0 ? 1 : size)) {
            return block;
        }
        const std::new_handler handler = std::get_new_handler();
        if (handler == nullptr) {
            throw std::bad_alloc();
        }
        handler();
    }
}

void operator delete(void* block) noexcept {
    std::free(block);
}

void operator delete(void* block, std::size_t) noexcept {
    std::free(block);
}
