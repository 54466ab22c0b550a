// The per-thread graphics state in a fiber-local slot, its release and its statistics.
#include "win32_ui/graphics/thread_graphics.h"

#include <windows.h>

#include <system_error>

#include "win32_ui/graphics/back_buffer_cache.h"
#include "win32_ui/graphics/direct2d_target.h"
#include "win32_ui/graphics/directwrite_text.h"

namespace win32_ui::ui::graphics {
namespace {

void WINAPI destroy_thread_graphics(void* graphics) noexcept {
    delete static_cast<ThreadGraphics*>(graphics);
}

// The fiber-local slot that holds each thread's state, or FLS_OUT_OF_INDEXES when it cannot be
// made; its callback destroys the state when the thread ends. A thread_local object would not
// do: with MinGW's emulated TLS its storage is freed before its destructor runs on threads
// started through winpthreads.
DWORD graphics_slot() noexcept {
    static const DWORD slot = FlsAlloc(destroy_thread_graphics);
    return slot;
}

template <typename Part>
Part& made(std::unique_ptr<Part>& part) {
    if (!part) {
        part = std::make_unique<Part>();
    }
    return *part;
}

}  // namespace

ThreadGraphics::ThreadGraphics() = default;
ThreadGraphics::~ThreadGraphics() = default;

ThreadGraphics& ThreadGraphics::for_this_thread() {
    const DWORD slot = graphics_slot();
    if (slot == FLS_OUT_OF_INDEXES) {
        throw std::system_error(static_cast<int>(GetLastError()), std::system_category(), "FlsAlloc failed");
    }
    if (auto* graphics = static_cast<ThreadGraphics*>(FlsGetValue(slot))) {
        return *graphics;
    }
    auto graphics = std::make_unique<ThreadGraphics>();
    if (!FlsSetValue(slot, graphics.get())) {
        throw std::system_error(static_cast<int>(GetLastError()), std::system_category(), "FlsSetValue failed");
    }
    return *graphics.release();
}

ThreadGraphics* ThreadGraphics::existing() noexcept {
    const DWORD slot = graphics_slot();
    return slot == FLS_OUT_OF_INDEXES ? nullptr : static_cast<ThreadGraphics*>(FlsGetValue(slot));
}

BackBufferCache& ThreadGraphics::back_buffers() {
    return made(back_buffers_);
}

Direct2dTarget& ThreadGraphics::direct2d() {
    return made(direct2d_);
}

TextCaches& ThreadGraphics::text() {
    return made(text_);
}

bool ThreadGraphics::drawing() const noexcept {
    return (back_buffers_ && back_buffers_->any_in_use()) || (direct2d_ && direct2d_->in_use());
}

bool release_thread_graphics() noexcept {
    ThreadGraphics* graphics = ThreadGraphics::existing();
    if (graphics == nullptr) {
        return true;
    }
    if (graphics->drawing()) {
        return false;  // an open canvas still holds a back buffer or the render target
    }
    FlsSetValue(graphics_slot(), nullptr);
    delete graphics;
    return true;
}

ThreadGraphicsStatistics thread_graphics_statistics() noexcept {
    ThreadGraphicsStatistics statistics;
    const ThreadGraphics* graphics = ThreadGraphics::existing();
    if (graphics == nullptr) {
        return statistics;
    }
    if (const Direct2dTarget* direct2d = graphics->existing_direct2d()) {
        statistics.target_generation = direct2d->generation();
        statistics.bitmaps = direct2d->bitmap_statistics();
    }
    if (const TextCaches* text = graphics->existing_text()) {
        statistics.formats = text->format_statistics();
        statistics.layouts = text->layout_statistics();
    }
    return statistics;
}

}  // namespace win32_ui::ui::graphics
