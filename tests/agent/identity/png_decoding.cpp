#include "png_decoding.h"

#include <windows.h>

#include <wincodec.h>
#include <wrl/client.h>

namespace vantrel::testing {

std::optional<DecodedImage> decode_png(const std::vector<std::uint8_t>& png) {
    using Microsoft::WRL::ComPtr;
    const HRESULT initialised = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    std::optional<DecodedImage> image;
    {
        ComPtr<IWICImagingFactory> factory;
        ComPtr<IWICStream> stream;
        ComPtr<IWICBitmapDecoder> decoder;
        ComPtr<IWICBitmapFrameDecode> frame;
        ComPtr<IWICFormatConverter> converter;
        DecodedImage decoded;
        if (SUCCEEDED(CoCreateInstance(CLSID_WICImagingFactory2, nullptr, CLSCTX_INPROC_SERVER,
                                       IID_PPV_ARGS(factory.GetAddressOf()))) &&
            SUCCEEDED(factory->CreateStream(&stream)) &&
            SUCCEEDED(stream->InitializeFromMemory(const_cast<BYTE*>(png.data()), static_cast<DWORD>(png.size()))) &&
            SUCCEEDED(
                factory->CreateDecoderFromStream(stream.Get(), nullptr, WICDecodeMetadataCacheOnDemand, &decoder)) &&
            SUCCEEDED(decoder->GetFrame(0, &frame)) && SUCCEEDED(frame->GetSize(&decoded.width, &decoded.height)) &&
            SUCCEEDED(factory->CreateFormatConverter(&converter)) &&
            SUCCEEDED(converter->Initialize(frame.Get(), GUID_WICPixelFormat32bppBGRA, WICBitmapDitherTypeNone, nullptr,
                                            0.0, WICBitmapPaletteTypeCustom))) {
            decoded.bgra.resize(std::size_t{decoded.width} * decoded.height * 4);
            if (SUCCEEDED(converter->CopyPixels(nullptr, decoded.width * 4, static_cast<UINT>(decoded.bgra.size()),
                                                decoded.bgra.data()))) {
                image = std::move(decoded);
            }
        }
    }
    if (SUCCEEDED(initialised)) {
        CoUninitialize();
    }
    return image;
}

}  // namespace vantrel::testing
