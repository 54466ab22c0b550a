// Choosing, making and growing the per-thread GDI back buffers.
#include "win32_ui/graphics/back_buffer_cache.h"

#include <algorithm>
#include <utility>

#include "win32_ui/graphics/thread_graphics.h"

namespace win32_ui::ui::graphics {
namespace {

BackBufferKey key_of(HDC target) noexcept {
    BackBufferKey key;
    if (HWND window = WindowFromDC(target)) {
        key.handle = window;
        key.is_window = true;
    } else {
        key.handle = target;
    }
    key.technology = GetDeviceCaps(target, TECHNOLOGY);
    key.planes = GetDeviceCaps(target, PLANES);
    key.bits_per_pixel = GetDeviceCaps(target, BITSPIXEL);
    return key;
}

}  // namespace

void BackBuffer::free() noexcept {
    if (dc_ && default_bitmap_) {
        SelectObject(dc_.get(), default_bitmap_);
    }
    bitmap_.reset();
    dc_.reset();
    key_ = {};
    default_bitmap_ = nullptr;
    size_ = {};
    in_use_ = false;
    last_use_ = 0;
}

bool BackBuffer::fits(PixelSize size) const noexcept {
    return bitmap_ && size_.width >= size.width && size_.height >= size.height;
}

BackBufferEntryInfo BackBuffer::info() const noexcept {
    BackBufferEntryInfo info;
    if (dc_) {
        info.key_kind = key_.is_window ? BackBufferKeyKind::window : BackBufferKeyKind::device_context;
    }
    info.size = size_;
    info.in_use = in_use_;
    return info;
}

BackBufferCache& BackBufferCache::for_this_thread() {
    return ThreadGraphics::for_this_thread().back_buffers();
}

bool BackBufferCache::any_in_use() const noexcept {
    return std::any_of(buffers_.begin(), buffers_.end(), [](const BackBuffer& buffer) { return buffer.in_use_; });
}

BackBuffer* BackBufferCache::take(HDC target, PixelSize size) {
    const BackBufferKey key = key_of(target);
    BackBuffer* buffer = choose(key);
    if (buffer == nullptr || !prepare(*buffer, target, key) || !grow(*buffer, target, size)) {
        return nullptr;
    }
    buffer->in_use_ = true;
    buffer->last_use_ = ++use_counter_;
    return buffer;
}

void BackBufferCache::give_back(BackBuffer& buffer) noexcept {
    buffer.in_use_ = false;
    buffer.last_use_ = ++use_counter_;
}

std::array<BackBufferEntryInfo, back_buffer_cache_size> BackBufferCache::entries() const noexcept {
    std::array<BackBufferEntryInfo, back_buffer_cache_size> entries;
    for (std::size_t i = 0; i < buffers_.size(); ++i) {
        entries[i] = buffers_[i].info();
    }
    return entries;
}

// The free buffer already made for this key; else the first empty one, after dropping the
// buffers of windows that no longer exist; else the least recently used.
BackBuffer* BackBufferCache::choose(const BackBufferKey& key) noexcept {
    for (BackBuffer& buffer : buffers_) {
        if (!buffer.in_use_ && buffer.dc_ && buffer.key_ == key) {
            return &buffer;
        }
    }
    BackBuffer* empty = nullptr;
    BackBuffer* oldest = nullptr;
    for (BackBuffer& buffer : buffers_) {
        if (buffer.in_use_) {
            continue;
        }
        if (buffer.dc_ && buffer.key_.is_window && !IsWindow(static_cast<HWND>(buffer.key_.handle))) {
            buffer.free();
        }
        if (!buffer.dc_) {
            if (empty == nullptr) {
                empty = &buffer;
            }
        } else if (oldest == nullptr || buffer.last_use_ < oldest->last_use_) {
            oldest = &buffer;
        }
    }
    return empty != nullptr ? empty : oldest;
}

// Gives the buffer a memory DC of the target's kind, unless it already serves this key.
bool BackBufferCache::prepare(BackBuffer& buffer, HDC target, const BackBufferKey& key) {
    if (buffer.dc_ && buffer.key_ == key) {
        return true;
    }
    buffer.free();
    buffer.dc_.reset(CreateCompatibleDC(target));
    if (!buffer.dc_) {
        return false;
    }
    buffer.key_ = key;
    return true;
}

bool BackBufferCache::grow(BackBuffer& buffer, HDC target, PixelSize size) {
    if (buffer.fits(size)) {
        return true;
    }
    const PixelSize grown = grown_back_buffer(buffer.size_, size);
    vantrel::UniqueBitmap bitmap(CreateCompatibleBitmap(target, grown.width, grown.height));
    if (!bitmap) {
        return false;
    }
    HGDIOBJ displaced = SelectObject(buffer.dc_.get(), bitmap.get());
    if (displaced == nullptr || displaced == HGDI_ERROR) {
        return false;
    }
    if (!buffer.default_bitmap_) {
        buffer.default_bitmap_ = displaced;
    }
    buffer.bitmap_ = std::move(bitmap);  // deletes the smaller bitmap it replaces
    buffer.size_ = grown;
    return true;
}

std::array<BackBufferEntryInfo, back_buffer_cache_size> back_buffer_entries() {
    return BackBufferCache::for_this_thread().entries();
}

}  // namespace win32_ui::ui::graphics
