// What the application icon cache asks of the system: decoding an icon file, extracting an
// executable's icon, the shell's icon for a file type, and turning icon handles into bitmaps.
// A seam, so the cache's rules are tested with a fake; Win32IconLoader is the real one.
#pragma once

#include <windows.h>

#include <string>

#include "win32_ui/graphics/image.h"

namespace vantrel::ui {

using win32_ui::ui::graphics::Image;

// Every operation answers an empty image on failure. UI thread.
class IconLoader {
public:
    virtual ~IconLoader() = default;

    virtual Image load_file(const std::wstring& path) = 0;          // decodes the file
    virtual Image extract_file_icon(const std::wstring& path) = 0;  // opens the executable
    virtual Image type_icon(const std::wstring& path) = 0;          // from the name alone; opens nothing
    virtual Image icon_image(HICON icon) = 0;
    virtual Image network_icon() = 0;  // the shell's small stock icon of a network connection
};

// Icons as 32 x 32 premultiplied BGRA images.
class Win32IconLoader final : public IconLoader {
public:
    Image load_file(const std::wstring& path) override;  // through WIC; COM must be initialised
    // The executable's first 32-pixel icon, else the shell's icon for its type.
    Image extract_file_icon(const std::wstring& path) override;
    Image type_icon(const std::wstring& path) override;
    Image icon_image(HICON icon) override;
    Image network_icon() override;
};

// The icon drawn on black and on white: where the two differ, the icon let the background
// through, which gives the alpha; the black drawing is then the premultiplied colour.
Image icon_to_bitmap(HICON icon);

}  // namespace vantrel::ui
