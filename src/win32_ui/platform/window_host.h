// The binding of one top-level window to a surface: attaching both to a window made
// elsewhere, the palette of surface and frame following the system's colour and theme
// changes, the window's size from a client size in DIPs fitted to the monitor, a minimum
// client size, the system's rectangle on a DPI change, and focus for native children.
#pragma once

#include <windows.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include "win32_ui/graphics/palette.h"
#include "win32_ui/graphics/theme.h"
#include "win32_ui/platform/surface.h"
#include "win32_ui/platform/window_attributes.h"

namespace win32_ui::platform {

// What a window host tells the accessibility layer of its window.
struct WindowMetrics {
    float client_width = 0;   // DIPs
    float client_height = 0;  // DIPs
    std::uint32_t dpi = 96;
    float pixels_per_dip = 1;
    const ui::graphics::Palette* palette = nullptr;  // the surface's; not owned
    std::uint64_t localization_revision = 0;
};

// The window host as the automation layer sees it. UI thread only.
class WindowHost {
public:
    virtual ~WindowHost() = default;
    // {0, 0, 96, 1, null, 0} without a live window.
    virtual WindowMetrics metrics() const = 0;
    // Gives the keyboard focus to the view's native child when it has one, else to the window.
    virtual void focus_native(modern::View* view) = 0;
};

}  // namespace win32_ui::platform

namespace win32_ui::modern {

// The window host subclass id ("WMHT").
inline constexpr UINT_PTR window_host_subclass_id = 0x574D4854;

// Which frame a window gets: the system's, a caption bar drawn by views, or none.
enum class ChromeMode : std::uint32_t {
    system_frame = 0,
    caption_bar = 1,
    frameless = 2,
};

// Owned by a scaffold window or a popup, with its surface. The chrome mode, sizes, margin and
// callback survive detaching. UI thread only.
class WindowHost final : public platform::WindowHost {
public:
    using PaletteChanged = std::function<void(const ui::graphics::Palette& palette)>;

    WindowHost();
    ~WindowHost() override;  // detaches first
    WindowHost(const WindowHost&) = delete;
    WindowHost& operator=(const WindowHost&) = delete;

    // Binds the surface and the host's subclass (which sees each message before the surface),
    // then sets the window's DWM attributes. False, leaving the host detached, for a dead
    // window or a failed binding.
    bool attach(HWND window, const ui::graphics::Palette& palette);
    // Attaches with the palette of the mode and accent, which from then on follows the
    // system's light or dark choice and high contrast. `system` must outlive the attachment.
    bool attach_themed(HWND window, ui::graphics::ThemeMode mode, std::uint32_t accent,
                       const ui::graphics::SystemTheme& system = ui::graphics::win32_system_theme());
    void detach();
    bool is_attached() const;
    HWND window() const noexcept { return window_; }
    Surface& surface() noexcept { return surface_; }

    void set_content(std::unique_ptr<View> content);
    // The surface's palette and the window's DWM attributes.
    void apply_palette(const ui::graphics::Palette& palette);
    // False unless attached themed; true when the palette changed (it is then applied).
    bool set_theme_mode(ui::graphics::ThemeMode mode);
    std::optional<ui::graphics::ThemeMode> theme_mode() const;
    void set_scale(float scale);

    // Not finite or negative components count as 0 (none).
    void set_client_size(ui::graphics::Size size);
    void set_min_client_size(ui::graphics::Size size);
    void set_margin(float margin);  // DIPs from the work area's edges; not finite counts as 0
    // Taken only while no window is attached; it applies from the next attach. The caption
    // bar drawn by views and the frameless frame are not built yet: a frameless host fails to
    // attach and a caption-bar host keeps the system frame.
    void set_chrome_mode(ChromeMode mode);
    // Runs after a system colour, setting or theme change changed the palette of a host
    // attached themed.
    void on_palette_changed(PaletteChanged callback) { palette_changed_ = std::move(callback); }
    // The DWM calls, for tests; null restores the system's. Not owned.
    void set_dwm_api(platform::DwmApi* dwm) noexcept { dwm_ = dwm != nullptr ? dwm : &platform::system_dwm(); }

    // Sizes the window for the client size at its DPI, cut to the work area of the monitor of
    // `reference` (or of the window) less the margins, and centres it there or leaves its
    // position. False without a window or a client size, or when the monitor cannot be read.
    bool fit_to_monitor(HWND reference, bool centre);

    platform::WindowMetrics metrics() const override;
    void focus_native(View* view) override;

private:
    static LRESULT CALLBACK procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam, UINT_PTR id,
                                      DWORD_PTR reference) noexcept;
    LRESULT handle_message(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
    // The window rectangle around a client size at a DPI, from (0, 0).
    RECT outer_size(ui::graphics::Size client, std::uint32_t dpi) const;
    bool has_live_window() const { return window_ != nullptr && IsWindow(window_); }

    HWND window_ = nullptr;
    Surface surface_;
    std::optional<ui::graphics::Theme> theme_;  // set only while attached themed
    PaletteChanged palette_changed_;
    ChromeMode chrome_mode_ = ChromeMode::system_frame;
    ui::graphics::Size client_size_;                   // DIPs; 0 × 0: none
    ui::graphics::Size min_client_size_;               // DIPs; 0 on an axis: no limit
    float margin_ = 24;                                // DIPs
    platform::DwmApi* dwm_ = &platform::system_dwm();  // not owned
};

}  // namespace win32_ui::modern
