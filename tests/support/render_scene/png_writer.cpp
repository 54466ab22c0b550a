#include "support/render_scene/png_writer.h"

#include <wincodec.h>
#include <wrl/client.h>

#include <vector>

namespace vantrel::render_scene {

HRESULT write_opaque_png(const std::wstring& path, const testing::DibSurface& surface) {
    using Microsoft::WRL::ComPtr;
    const auto width = static_cast<UINT>(surface.width());
    const auto height = static_cast<UINT>(surface.height());
    const UINT stride = (width * 3 + 3) & ~3u;
    std::vector<BYTE> rows(std::size_t{stride} * height);
    const auto pixels = surface.pixels();
    for (UINT y = 0; y < height; ++y) {
        for (UINT x = 0; x < width; ++x) {
            const std::uint32_t value = pixels[std::size_t{y} * width + x];
            BYTE* out = rows.data() + std::size_t{y} * stride + std::size_t{x} * 3;
            out[0] = static_cast<BYTE>(value);
            out[1] = static_cast<BYTE>(value >> 8);
            out[2] = static_cast<BYTE>(value >> 16);
        }
    }

    ComPtr<IWICImagingFactory> factory;
    ComPtr<IWICStream> stream;
    ComPtr<IWICBitmapEncoder> encoder;
    ComPtr<IWICBitmapFrameEncode> frame;
    ComPtr<IPropertyBag2> options;
    WICPixelFormatGUID format = GUID_WICPixelFormat24bppBGR;
    HRESULT result = CoCreateInstance(CLSID_WICImagingFactory2, nullptr, CLSCTX_INPROC_SERVER, IID_IWICImagingFactory,
                                      reinterpret_cast<void**>(factory.GetAddressOf()));
    if (SUCCEEDED(result)) {
        result = factory->CreateStream(&stream);
    }
    if (SUCCEEDED(result)) {
        result = stream->InitializeFromFilename(path.c_str(), GENERIC_WRITE);
    }
    if (SUCCEEDED(result)) {
        result = factory->CreateEncoder(GUID_ContainerFormatPng, nullptr, &encoder);
    }
    if (SUCCEEDED(result)) {
        result = encoder->Initialize(stream.Get(), WICBitmapEncoderNoCache);
    }
    if (SUCCEEDED(result)) {
        result = encoder->CreateNewFrame(&frame, &options);
    }
    if (SUCCEEDED(result)) {
        result = frame->Initialize(options.Get());
    }
    if (SUCCEEDED(result)) {
        result = frame->SetSize(width, height);
    }
    if (SUCCEEDED(result)) {
        result = frame->SetPixelFormat(&format);
    }
    if (SUCCEEDED(result) && !IsEqualGUID(format, GUID_WICPixelFormat24bppBGR)) {
        result = WINCODEC_ERR_UNSUPPORTEDPIXELFORMAT;  // the encoder wants another layout
    }
    if (SUCCEEDED(result)) {
        result = frame->WritePixels(height, stride, static_cast<UINT>(rows.size()), rows.data());
    }
    if (SUCCEEDED(result)) {
        result = frame->Commit();
    }
    if (SUCCEEDED(result)) {
        result = encoder->Commit();
    }
    return result;
}

}  // namespace vantrel::render_scene
