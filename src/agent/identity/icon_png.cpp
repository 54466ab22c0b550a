#include "agent/identity/icon_png.h"

#include <shellapi.h>
#include <wrl/client.h>

#include "agent/identity/icon_geometry.h"
#include "base/com_apartment.h"
#include "base/unique_handle.h"
#include "compat/win32_compat.h"

namespace vantrel {
namespace {

using Microsoft::WRL::ComPtr;

constexpr std::uint32_t canvas_stride = icon_canvas_side * 4;  // bytes per canvas row

UniqueIcon jumbo_shell_icon(const std::wstring& path) {
    SHFILEINFOW information{};
    if (SHGetFileInfoW(path.c_str(), 0, &information, sizeof(information), SHGFI_SYSICONINDEX) == 0) {
        return {};
    }
    ComPtr<IImageList> list;
    if (FAILED(SHGetImageList(SHIL_JUMBO, IID_IImageList, reinterpret_cast<void**>(list.GetAddressOf())))) {
        return {};
    }
    UniqueIcon icon;
    if (FAILED(list->GetIcon(information.iIcon, ILD_TRANSPARENT, icon.put()))) {
        return {};
    }
    return icon;
}

UniqueIcon embedded_icon(const std::wstring& path) {
    HICON icon = nullptr;
    UINT id = 0;
    const UINT count = PrivateExtractIconsW(path.c_str(), 0, icon_canvas_side, icon_canvas_side, &icon, &id, 1, 0);
    if (count == 0 || count == 0xFFFFFFFF) {
        return {};
    }
    return UniqueIcon(icon);
}

UniqueIcon large_shell_icon(const std::wstring& path) {
    SHFILEINFOW information{};
    if (SHGetFileInfoW(path.c_str(), 0, &information, sizeof(information), SHGFI_ICON) == 0) {
        return {};
    }
    return UniqueIcon(information.hIcon);
}

UniqueIcon executable_icon(const std::wstring& path) {
    for (UniqueIcon (*source)(const std::wstring&) : {jumbo_shell_icon, embedded_icon, large_shell_icon}) {
        if (UniqueIcon icon = source(path)) {
            return icon;
        }
    }
    return {};
}

// Writes one frame: the normalised canvas, or else the bitmap as it is.
bool write_frame(IWICBitmapFrameEncode* frame, IWICBitmapSource* bitmap, std::uint32_t width, std::uint32_t height,
                 std::optional<std::vector<std::uint8_t>>& canvas) {
    if (FAILED(frame->Initialize(nullptr))) {
        return false;
    }
    if (canvas) {
        WICPixelFormatGUID format = GUID_WICPixelFormat32bppBGRA;
        return SUCCEEDED(frame->SetSize(icon_canvas_side, icon_canvas_side)) &&
               SUCCEEDED(frame->SetPixelFormat(&format)) && IsEqualGUID(format, GUID_WICPixelFormat32bppBGRA) &&
               SUCCEEDED(frame->WritePixels(icon_canvas_side, canvas_stride, static_cast<UINT>(canvas->size()),
                                            canvas->data()));
    }
    WICPixelFormatGUID format{};
    return SUCCEEDED(bitmap->GetPixelFormat(&format)) && SUCCEEDED(frame->SetSize(width, height)) &&
           SUCCEEDED(frame->SetPixelFormat(&format)) && SUCCEEDED(frame->WriteSource(bitmap, nullptr));
}

std::optional<std::vector<std::uint8_t>> stream_bytes(IStream* stream) {
    STATSTG status{};
    if (FAILED(stream->Stat(&status, STATFLAG_NONAME)) || status.cbSize.QuadPart == 0 ||
        status.cbSize.QuadPart > 0x7FFFFFFF) {
        return std::nullopt;
    }
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(status.cbSize.QuadPart));
    const LARGE_INTEGER start{};
    ULONG read = 0;
    if (FAILED(stream->Seek(start, STREAM_SEEK_SET, nullptr)) ||
        FAILED(stream->Read(bytes.data(), static_cast<ULONG>(bytes.size()), &read)) || read != bytes.size()) {
        return std::nullopt;
    }
    return bytes;
}

}  // namespace

std::optional<std::vector<std::uint8_t>> normalize_icon(IWICImagingFactory* factory, IWICBitmapSource* bitmap,
                                                        std::uint32_t width, std::uint32_t height) {
    ComPtr<IWICFormatConverter> converter;
    if (FAILED(factory->CreateFormatConverter(&converter)) ||
        FAILED(converter->Initialize(bitmap, GUID_WICPixelFormat32bppBGRA, WICBitmapDitherTypeNone, nullptr, 0.0,
                                     WICBitmapPaletteTypeCustom))) {
        return std::nullopt;
    }
    const std::uint64_t stride = std::uint64_t{width} * 4;
    if (stride * height > 0x7FFFFFFF) {
        return std::nullopt;
    }
    std::vector<std::uint8_t> pixels(static_cast<std::size_t>(stride * height));
    if (FAILED(converter->CopyPixels(nullptr, static_cast<UINT>(stride), static_cast<UINT>(pixels.size()),
                                     pixels.data()))) {
        return std::nullopt;
    }
    const std::optional<IconRect> box = icon_content_box(pixels, width, height);
    if (!box) {
        return std::nullopt;
    }
    const std::optional<IconRect> placement = icon_placement(*box, width, height);
    if (!placement) {
        return std::nullopt;
    }

    ComPtr<IWICBitmapClipper> clipper;
    const WICRect crop{static_cast<INT>(box->x), static_cast<INT>(box->y), static_cast<INT>(box->width),
                       static_cast<INT>(box->height)};
    ComPtr<IWICBitmapScaler> scaler;
    if (FAILED(factory->CreateBitmapClipper(&clipper)) || FAILED(clipper->Initialize(converter.Get(), &crop)) ||
        FAILED(factory->CreateBitmapScaler(&scaler)) ||
        FAILED(scaler->Initialize(clipper.Get(), placement->width, placement->height,
                                  WICBitmapInterpolationModeHighQualityCubic))) {
        return std::nullopt;
    }
    // The scaler writes its rows straight into place: the canvas stride skips the margins.
    std::vector<std::uint8_t> canvas(std::size_t{canvas_stride} * icon_canvas_side, 0);
    const std::size_t offset = std::size_t{placement->y} * canvas_stride + std::size_t{placement->x} * 4;
    if (FAILED(scaler->CopyPixels(nullptr, canvas_stride, static_cast<UINT>(canvas.size() - offset),
                                  canvas.data() + offset))) {
        return std::nullopt;
    }
    return canvas;
}

std::optional<std::vector<std::uint8_t>> render_icon_png(const std::filesystem::path& executable) {
    // The shell's icon functions need COM on the calling thread too.
    const ComApartment apartment(COINIT_MULTITHREADED);
    if (!apartment.usable()) {
        return std::nullopt;
    }
    const UniqueIcon icon = executable_icon(executable.wstring());
    if (!icon) {
        return std::nullopt;
    }
    ComPtr<IWICImagingFactory> factory;
    ComPtr<IWICBitmap> bitmap;
    UINT width = 0;
    UINT height = 0;
    if (FAILED(CoCreateInstance(CLSID_WICImagingFactory2, nullptr, CLSCTX_INPROC_SERVER,
                                IID_PPV_ARGS(factory.GetAddressOf()))) ||
        FAILED(factory->CreateBitmapFromHICON(icon.get(), &bitmap)) || FAILED(bitmap->GetSize(&width, &height)) ||
        width == 0 || height == 0) {
        return std::nullopt;
    }
    std::optional<std::vector<std::uint8_t>> canvas = normalize_icon(factory.Get(), bitmap.Get(), width, height);

    // Encoded in memory: the cache writes the file itself, with its own rules for links.
    ComPtr<IStream> stream;
    ComPtr<IWICBitmapEncoder> encoder;
    ComPtr<IWICBitmapFrameEncode> frame;
    if (FAILED(CreateStreamOnHGlobal(nullptr, TRUE, &stream)) ||
        FAILED(factory->CreateEncoder(GUID_ContainerFormatPng, nullptr, &encoder)) ||
        FAILED(encoder->Initialize(stream.Get(), WICBitmapEncoderNoCache)) ||
        FAILED(encoder->CreateNewFrame(&frame, nullptr)) ||
        !write_frame(frame.Get(), bitmap.Get(), width, height, canvas) || FAILED(frame->Commit()) ||
        FAILED(encoder->Commit())) {
        return std::nullopt;
    }
    return stream_bytes(stream.Get());
}

}  // namespace vantrel
