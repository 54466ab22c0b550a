// A top-level window's frame beyond the system's: a caption bar drawn by views (mode 1) or no
// caption at all (mode 2), with the non-client hit testing, the maximise button reported to
// the system, and the system caption back in high contrast.
#pragma once

#include <windows.h>

#include <cstdint>
#include <memory>

#include "win32_ui/modern/view.h"
#include "win32_ui/platform/window_attributes.h"

namespace win32_ui::modern {

class ChromeCaptionButton;
class ChromeTitle;
class GridPanel;

// Which frame a window gets: the system's, a caption bar drawn by views, or none.
enum class ChromeMode : std::uint32_t {
    system_frame = 0,
    caption_bar = 1,
    frameless = 2,
};

// The window subclass id of the chrome ("WCHR").
inline constexpr UINT_PTR chrome_subclass_id = 0x57434852;

// What a client pixel of a chromed window is.
enum class ChromeHit : std::uint32_t {
    none = 0,
    client = 1,
    caption = 2,
    icon = 3,
    minimize = 4,
    maximize = 5,
    close = 6,
    left = 7,
    right = 8,
    top = 9,
    bottom = 10,
    top_left = 11,
    top_right = 12,
    bottom_left = 13,
    bottom_right = 14,
};

// The window's measures in pixels; a plain value, so hit testing needs no window.
struct ChromeMetrics {
    int client_width = 0;
    int client_height = 0;
    int caption_height = 0;
    int resize_border = 0;  // a negative one counts as 0
    int caption_button_width = 0;
    int icon_area_width = 0;
    bool zoomed = false;
    bool resizable = false;  // WS_THICKFRAME
    bool has_minimize_box = false;
    bool has_maximize_box = false;

    // First match wins: outside, the resize edges (not when zoomed), the client below the
    // caption, the buttons from the right, the icon, the caption.
    ChromeHit hit_test(int x, int y) const noexcept;
};

// The HT code the system gets for a hit.
LRESULT non_client_code(ChromeHit hit) noexcept;

// Owned by a window host; the view pointers point into the surface's tree (not owned). UI thread
// only.
class WindowChrome {
public:
    WindowChrome() = default;
    ~WindowChrome();  // detaches first
    WindowChrome(const WindowChrome&) = delete;
    WindowChrome& operator=(const WindowChrome&) = delete;

    // Subclasses the window for mode 1 or 2 and, for mode 2 always and for mode 1 when
    // `enable` (not high contrast), removes its caption. False for mode 0, a child window, mode
    // 1 without WS_SYSMENU or the whole WS_CAPTION, or a failed subclass or style change.
    bool attach(HWND window, float scale, ChromeMode mode, bool enable, platform::DwmApi& dwm);
    // Gives the window its caption (and, in mode 2, its border colour) back.
    void detach();
    // Removes (true) or restores (false) WS_CAPTION and shows or collapses the caption bar.
    // False without a window, or to give a frameless window its caption back.
    bool set_custom_frame(bool enable);
    // A frameless window loses its border; then the window repaints.
    void refresh_frame();
    void set_scale(float scale);  // ignored when not finite or not above 0

    ChromeMode mode() const;
    bool is_custom_frame_active() const;
    bool has_caption_bar() const;  // mode 1 with its custom frame: 44 DIPs of client height more

    // Mode 1: the content below a caption bar in a grid; otherwise the content unchanged.
    std::unique_ptr<View> wrap_content(std::unique_ptr<View> content);
    View* caption_bar() const;  // null when there is none
    ChromeMetrics metrics() const;

    LRESULT handle_message(UINT message, WPARAM wparam, LPARAM lparam);

private:
    static LRESULT CALLBACK procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam, UINT_PTR id,
                                      DWORD_PTR reference) noexcept;
    bool has_window() const { return window_ != nullptr && IsWindow(window_); }
    int pixels(float dips) const;
    void reframe() const;
    void forget_window();
    LRESULT hit_test(LPARAM lparam);
    void set_maximize_hover(bool hovered);

    HWND window_ = nullptr;
    DWORD saved_caption_ = 0;                 // the WS_CAPTION bits at attach
    COLORREF border_at_attach_ = 0xFFFFFFFF;  // DWMWA_BORDER_COLOR at attach
    bool border_read_ = false;
    float scale_ = 1;
    ChromeTitle* title_ = nullptr;             // not owned
    ChromeCaptionButton* maximize_ = nullptr;  // not owned
    GridPanel* root_grid_ = nullptr;           // not owned
    GridPanel* caption_bar_ = nullptr;         // not owned
    ChromeMode mode_ = ChromeMode::system_frame;
    bool custom_frame_ = false;
    bool tracking_leave_ = false;                      // a TME_NONCLIENT leave request is outstanding
    platform::DwmApi* dwm_ = &platform::system_dwm();  // not owned
};

}  // namespace win32_ui::modern
