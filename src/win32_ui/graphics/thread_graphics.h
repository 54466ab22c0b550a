// What a thread keeps for drawing from frame to frame (the GDI back buffers, the Direct2D
// render target with its bitmaps, the DirectWrite formats and layouts), its release before
// the thread's COM apartment ends, and what tests and the benchmark may see of it.
#pragma once

#include <cstdint>
#include <memory>

#include "win32_ui/graphics/lru_cache.h"

namespace win32_ui::ui::graphics {

class BackBufferCache;
class Direct2dTarget;
class TextCaches;

// The calling thread's graphics state, made on first use. Destroyed when the thread ends, or
// earlier by release_thread_graphics; never touched by another thread.
class ThreadGraphics {
public:
    // Throws std::system_error when the thread's slot cannot be made.
    static ThreadGraphics& for_this_thread();
    // Null when the thread has none (never drew, or released it).
    static ThreadGraphics* existing() noexcept;

    ThreadGraphics();
    ~ThreadGraphics();
    ThreadGraphics(const ThreadGraphics&) = delete;
    ThreadGraphics& operator=(const ThreadGraphics&) = delete;

    // Each made on first use.
    BackBufferCache& back_buffers();
    Direct2dTarget& direct2d();
    TextCaches& text();

    // A GDI or Direct2D frame of this thread is open.
    bool drawing() const noexcept;

    const BackBufferCache* existing_back_buffers() const noexcept { return back_buffers_.get(); }
    const Direct2dTarget* existing_direct2d() const noexcept { return direct2d_.get(); }
    const TextCaches* existing_text() const noexcept { return text_.get(); }

private:
    // Destroyed in reverse order: layouts and formats, then bitmaps and the render target,
    // then the GDI objects.
    std::unique_ptr<BackBufferCache> back_buffers_;
    std::unique_ptr<Direct2dTarget> direct2d_;
    std::unique_ptr<TextCaches> text_;
};

// Releases the calling thread's graphics state at once, so that nothing is left to release
// when the thread ends. A window thread calls it before CoUninitialize: released at thread
// exit, after COM is gone and while DLLs unload, the COM objects can crash the exit. False,
// releasing nothing, while a frame of this thread is still open. A later frame makes a new
// state, which the thread then releases again.
bool release_thread_graphics() noexcept;

// Calls release_thread_graphics when the scope ends: declared after the thread's COM
// apartment, it runs first.
class ThreadGraphicsScope {
public:
    ThreadGraphicsScope() = default;
    ~ThreadGraphicsScope() { release_thread_graphics(); }
    ThreadGraphicsScope(const ThreadGraphicsScope&) = delete;
    ThreadGraphicsScope& operator=(const ThreadGraphicsScope&) = delete;
};

// A read-only view of the calling thread's caches; all zero for a thread without a state.
struct ThreadGraphicsStatistics {
    std::uint64_t target_generation = 0;  // Direct2D render targets this thread has made
    CacheStatistics bitmaps;              // weight: bytes of pixels
    CacheStatistics formats;              // weight: unused
    CacheStatistics layouts;              // weight: UTF-16 units of cached text
};

ThreadGraphicsStatistics thread_graphics_statistics() noexcept;

}  // namespace win32_ui::ui::graphics
