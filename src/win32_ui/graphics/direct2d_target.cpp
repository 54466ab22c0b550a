// Making, binding and dropping the thread's render target, and its bitmap cache.
#include "win32_ui/graphics/direct2d_target.h"

#include "win32_ui/graphics/direct2d_fault_injection.h"
#include "win32_ui/graphics/graphics_factories.h"
#include "win32_ui/graphics/image.h"
#include "win32_ui/graphics/thread_graphics.h"

namespace win32_ui::ui::graphics {

using Microsoft::WRL::ComPtr;

Direct2dTarget& Direct2dTarget::for_this_thread() {
    return ThreadGraphics::for_this_thread().direct2d();
}

HRESULT Direct2dTarget::bind(HDC dc, const RECT& rect, ComPtr<ID2D1DCRenderTarget>& out) {
    if (in_use_) {
        return E_ACCESSDENIED;  // another frame of this thread is drawing
    }
    if (!target_) {
        ID2D1Factory* factory = direct2d_factory();
        if (factory == nullptr) {
            return E_NOINTERFACE;
        }
        const D2D1_RENDER_TARGET_PROPERTIES properties{D2D1_RENDER_TARGET_TYPE_DEFAULT,
                                                       {DXGI_FORMAT_B8G8R8A8_UNORM, D2D1_ALPHA_MODE_IGNORE},
                                                       96,
                                                       96,
                                                       D2D1_RENDER_TARGET_USAGE_NONE,
                                                       D2D1_FEATURE_LEVEL_DEFAULT};
        if (const HRESULT result = factory->CreateDCRenderTarget(&properties, target_.GetAddressOf()); FAILED(result)) {
            return result;
        }
        ++generation_;
    }
    HRESULT result = injected_failure(Direct2dCall::bind_dc);
    if (SUCCEEDED(result)) {
        result = target_->BindDC(dc, &rect);
    }
    if (FAILED(result)) {
        if (result == recreate_target_error) {
            drop();
        }
        return result;
    }
    in_use_ = true;
    out = target_;
    return S_OK;
}

void Direct2dTarget::unbind(bool recreate) noexcept {
    in_use_ = false;
    if (recreate) {
        drop();
    }
}

HRESULT Direct2dTarget::bitmap_of(const Image& image, ComPtr<ID2D1Bitmap>& out) {
    if (!target_ || !image.valid()) {
        return E_UNEXPECTED;
    }
    const std::uint8_t* pixels = image.pixels().data();
    const BitmapEntry* cached = bitmaps_.find([&](const BitmapEntry& entry) {
        return entry.pixels == pixels && entry.generation == generation_ && entry.width == image.width() &&
               entry.height == image.height() && entry.stride == image.stride();
    });
    if (cached != nullptr) {
        out = cached->bitmap;
        return S_OK;
    }
    ComPtr<ID2D1Bitmap> bitmap;
    HRESULT result = injected_failure(Direct2dCall::bitmap);
    if (SUCCEEDED(result)) {
        const D2D1_BITMAP_PROPERTIES properties{{DXGI_FORMAT_B8G8R8A8_UNORM, D2D1_ALPHA_MODE_PREMULTIPLIED}, 96, 96};
        result = target_->CreateBitmap({image.width(), image.height()}, pixels, image.stride(), &properties,
                                       bitmap.GetAddressOf());
    }
    if (FAILED(result)) {
        return result;
    }
    const std::uint64_t bytes = std::uint64_t{image.stride()} * image.height();
    if (bitmaps_.admits(bytes)) {
        bitmaps_.insert(
            {pixels, image.width(), image.height(), image.stride(), generation_, image.pixel_owner(), bitmap}, bytes);
    }
    out = std::move(bitmap);
    return S_OK;
}

void Direct2dTarget::drop() noexcept {
    bitmaps_.clear();
    target_.Reset();
    in_use_ = false;
}

}  // namespace win32_ui::ui::graphics
