// Images from raw pixels, from files and scaled, through the Windows Imaging Component.
#include "win32_ui/graphics/image.h"

#include <wincodec.h>
#include <wrl/client.h>

#include <utility>

namespace win32_ui::ui::graphics {
namespace {

using Microsoft::WRL::ComPtr;

constexpr std::uint32_t max_width = 0x3FFFFFFF;
constexpr std::uint64_t max_wic_buffer = 0xFFFFFFFF;  // WIC copies take a UINT byte count

HRESULT create_factory(ComPtr<IWICImagingFactory>& factory) {
    return CoCreateInstance(CLSID_WICImagingFactory2, nullptr, CLSCTX_INPROC_SERVER, IID_IWICImagingFactory,
                            reinterpret_cast<void**>(factory.GetAddressOf()));
}

// Copies a premultiplied-BGRA source of the given size, rows packed, into `out`.
HRESULT copy_pixels(IWICBitmapSource* source, std::uint32_t width, std::uint32_t height, Image& out) {
    if (width == 0 || height == 0 || width > max_width) {
        return WINCODEC_ERR_IMAGESIZEOUTOFRANGE;
    }
    const std::uint32_t stride = width * 4;
    const std::uint64_t size = std::uint64_t{stride} * height;
    if (size > max_wic_buffer) {
        return WINCODEC_ERR_IMAGESIZEOUTOFRANGE;
    }
    std::vector<std::uint8_t> pixels(static_cast<std::size_t>(size));
    if (const HRESULT result = source->CopyPixels(nullptr, stride, static_cast<UINT>(size), pixels.data());
        FAILED(result)) {
        return result;
    }
    return Image::from_pixels(width, height, stride, pixels, out);
}

// A converter that hands out the source's pixels as premultiplied BGRA.
HRESULT to_premultiplied_bgra(IWICImagingFactory* factory, IWICBitmapSource* source,
                              ComPtr<IWICFormatConverter>& converter) {
    if (const HRESULT result = factory->CreateFormatConverter(&converter); FAILED(result)) {
        return result;
    }
    return converter->Initialize(source, GUID_WICPixelFormat32bppPBGRA, WICBitmapDitherTypeNone, nullptr, 0.0,
                                 WICBitmapPaletteTypeCustom);
}

}  // namespace

HRESULT Image::from_pixels(std::uint32_t width, std::uint32_t height, std::uint32_t stride,
                           std::span<const std::uint8_t> pixels, Image& out) {
    out.data_.reset();
    if (width == 0 || height == 0 || width > max_width || stride < width * 4) {
        return E_INVALIDARG;
    }
    const std::uint64_t size = std::uint64_t{height} * stride;  // u32 × u32 always fits in 64 bits
    if (pixels.size() < size) {
        return E_INVALIDARG;
    }
    auto data = std::make_shared<Data>();
    data->width = width;
    data->height = height;
    data->stride = stride;
    data->pixels.assign(pixels.begin(), pixels.begin() + static_cast<std::ptrdiff_t>(size));
    out.data_ = std::move(data);
    return S_OK;
}

HRESULT Image::load_file(const std::wstring& path, Image& out) {
    out.data_.reset();
    if (path.empty()) {
        return E_INVALIDARG;
    }
    ComPtr<IWICImagingFactory> factory;
    ComPtr<IWICBitmapDecoder> decoder;
    ComPtr<IWICBitmapFrameDecode> frame;
    ComPtr<IWICFormatConverter> converter;
    UINT width = 0;
    UINT height = 0;
    HRESULT result = create_factory(factory);
    if (SUCCEEDED(result)) {
        result = factory->CreateDecoderFromFilename(path.c_str(), nullptr, GENERIC_READ, WICDecodeMetadataCacheOnLoad,
                                                    &decoder);
    }
    if (SUCCEEDED(result)) {
        result = decoder->GetFrame(0, &frame);
    }
    if (SUCCEEDED(result)) {
        result = to_premultiplied_bgra(factory.Get(), frame.Get(), converter);
    }
    if (SUCCEEDED(result)) {
        result = converter->GetSize(&width, &height);
    }
    return SUCCEEDED(result) ? copy_pixels(converter.Get(), width, height, out) : result;
}

HRESULT Image::from_icon(HICON icon, Image& out) {
    out.data_.reset();
    if (icon == nullptr) {
        return E_INVALIDARG;
    }
    ComPtr<IWICImagingFactory> factory;
    ComPtr<IWICBitmap> bitmap;
    ComPtr<IWICFormatConverter> converter;
    UINT width = 0;
    UINT height = 0;
    HRESULT result = create_factory(factory);
    if (SUCCEEDED(result)) {
        result = factory->CreateBitmapFromHICON(icon, &bitmap);
    }
    if (SUCCEEDED(result)) {
        result = to_premultiplied_bgra(factory.Get(), bitmap.Get(), converter);
    }
    if (SUCCEEDED(result)) {
        result = converter->GetSize(&width, &height);
    }
    if (SUCCEEDED(result) && (width < 1 || width > 256 || height < 1 || height > 256)) {
        result = E_INVALIDARG;
    }
    return SUCCEEDED(result) ? copy_pixels(converter.Get(), width, height, out) : result;
}

HRESULT Image::scaled(const Image& source, std::uint32_t width, std::uint32_t height, Image& out) {
    // Held before `out` is emptied: the caller may scale an image into itself.
    const std::shared_ptr<const Data> pixels = source.data_;
    out.data_.reset();
    if (!pixels || pixels->pixels.empty() || width == 0 || height == 0 || width > max_width ||
        std::uint64_t{width} * height > max_width) {
        return E_INVALIDARG;
    }
    if (width == pixels->width && height == pixels->height) {
        out.data_ = pixels;
        return S_OK;
    }
    ComPtr<IWICImagingFactory> factory;
    HRESULT result = create_factory(factory);
    if (FAILED(result)) {
        return result;
    }
    if (pixels->pixels.size() > max_wic_buffer) {
        return WINCODEC_ERR_IMAGESIZEOUTOFRANGE;
    }
    ComPtr<IWICBitmap> bitmap;
    ComPtr<IWICBitmapScaler> scaler;
    ComPtr<IWICFormatConverter> converter;
    // CreateBitmapFromMemory copies the bytes into a bitmap of its own; it never writes them.
    result = factory->CreateBitmapFromMemory(pixels->width, pixels->height, GUID_WICPixelFormat32bppPBGRA,
                                             pixels->stride, static_cast<UINT>(pixels->pixels.size()),
                                             const_cast<BYTE*>(pixels->pixels.data()), &bitmap);
    if (SUCCEEDED(result)) {
        result = factory->CreateBitmapScaler(&scaler);
    }
    if (SUCCEEDED(result)) {
        result = scaler->Initialize(bitmap.Get(), width, height, WICBitmapInterpolationModeFant);
    }
    if (SUCCEEDED(result)) {
        result = to_premultiplied_bgra(factory.Get(), scaler.Get(), converter);
    }
    return SUCCEEDED(result) ? copy_pixels(converter.Get(), width, height, out) : result;
}

}  // namespace win32_ui::ui::graphics
