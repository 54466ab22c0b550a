// Icons from files, executables, the shell and icon handles.
#include "Vantrel.App/icon_loader.h"

#include <shellapi.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

#include "base/unique_handle.h"

namespace vantrel::ui {
namespace {

constexpr int icon_side = 32;  // pixels
constexpr std::uint32_t icon_stride = icon_side * 4;

// A 32 x 32 top-down 32-bit DIB selected into a memory DC; restores the DC's old bitmap.
class IconCanvas {
public:
    explicit IconCanvas(HDC screen) : dc_(CreateCompatibleDC(screen)) {
        BITMAPINFO info{};
        info.bmiHeader.biSize = sizeof(info.bmiHeader);
        info.bmiHeader.biWidth = icon_side;
        info.bmiHeader.biHeight = -icon_side;
        info.bmiHeader.biPlanes = 1;
        info.bmiHeader.biBitCount = 32;
        info.bmiHeader.biCompression = BI_RGB;
        void* bits = nullptr;
        bitmap_.reset(CreateDIBSection(screen, &info, DIB_RGB_COLORS, &bits, nullptr, 0));
        if (dc_ && bitmap_ && bits != nullptr) {
            bits_ = static_cast<const std::uint8_t*>(bits);
            old_ = SelectObject(dc_.get(), bitmap_.get());
        }
    }
    ~IconCanvas() {
        if (old_ != nullptr) {
            SelectObject(dc_.get(), old_);
        }
    }
    IconCanvas(const IconCanvas&) = delete;
    IconCanvas& operator=(const IconCanvas&) = delete;

    bool ready() const noexcept { return bits_ != nullptr && old_ != nullptr; }
    bool draw(HICON icon, DWORD background) {
        return PatBlt(dc_.get(), 0, 0, icon_side, icon_side, background) &&
               DrawIconEx(dc_.get(), 0, 0, icon, icon_side, icon_side, 0, nullptr, DI_NORMAL);
    }
    const std::uint8_t* bits() const noexcept { return bits_; }

private:
    UniqueMemoryDc dc_;
    UniqueBitmap bitmap_;
    const std::uint8_t* bits_ = nullptr;
    HGDIOBJ old_ = nullptr;
};

struct ScreenDc {
    HDC dc = GetDC(nullptr);
    ~ScreenDc() {
        if (dc != nullptr) {
            ReleaseDC(nullptr, dc);
        }
    }
};

}  // namespace

Image icon_to_bitmap(HICON icon) {
    if (icon == nullptr) {
        return {};
    }
    const ScreenDc screen;
    if (screen.dc == nullptr) {
        return {};
    }
    IconCanvas on_black(screen.dc);
    IconCanvas on_white(screen.dc);
    if (!on_black.ready() || !on_white.ready() || !on_black.draw(icon, BLACKNESS) || !on_white.draw(icon, WHITENESS)) {
        return {};
    }
    GdiFlush();
    std::vector<std::uint8_t> pixels(icon_stride * icon_side);
    const std::uint8_t* black = on_black.bits();
    const std::uint8_t* white = on_white.bits();
    for (std::size_t offset = 0; offset < pixels.size(); offset += 4) {
        int through = 0;  // how much of the background shows, the largest over the three channels
        for (std::size_t channel = 0; channel < 3; ++channel) {
            through = std::max(through, int{white[offset + channel]} - int{black[offset + channel]});
        }
        std::memcpy(&pixels[offset], &black[offset], 3);
        pixels[offset + 3] = static_cast<std::uint8_t>(255 - std::clamp(through, 0, 255));
    }
    Image image;
    if (FAILED(Image::from_pixels(icon_side, icon_side, icon_stride, pixels, image))) {
        return {};
    }
    return image;
}

Image Win32IconLoader::load_file(const std::wstring& path) {
    Image image;
    return SUCCEEDED(Image::load_file(path, image)) ? image : Image{};
}

Image Win32IconLoader::extract_file_icon(const std::wstring& path) {
    HICON extracted = nullptr;
    if (PrivateExtractIconsW(path.c_str(), 0, icon_side, icon_side, &extracted, nullptr, 1, 0) == 0 ||
        extracted == nullptr) {
        return type_icon(path);
    }
    const UniqueIcon icon(extracted);
    return icon_to_bitmap(icon.get());
}

Image Win32IconLoader::type_icon(const std::wstring& path) {
    SHFILEINFOW info{};
    if (SHGetFileInfoW(path.c_str(), FILE_ATTRIBUTE_NORMAL, &info, sizeof(info),
                       SHGFI_ICON | SHGFI_USEFILEATTRIBUTES) == 0 ||
        info.hIcon == nullptr) {
        return {};
    }
    const UniqueIcon icon(info.hIcon);
    return icon_to_bitmap(icon.get());
}

Image Win32IconLoader::icon_image(HICON icon) {
    return icon_to_bitmap(icon);
}

Image Win32IconLoader::network_icon() {
    SHSTOCKICONINFO info{};
    info.cbSize = sizeof(info);
    if (FAILED(SHGetStockIconInfo(SIID_NETWORKCONNECT, SHGSI_ICON | SHGSI_SMALLICON, &info)) || info.hIcon == nullptr) {
        return {};
    }
    const UniqueIcon icon(info.hIcon);
    return icon_to_bitmap(icon.get());
}

}  // namespace vantrel::ui
