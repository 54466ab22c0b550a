// The binding of one view tree to one Win32 window: the window's messages become pointer, key
// and command events of the tree, invalidations become paints drawn with Direct2D (and GDI
// when Direct2D fails), and the surface keeps the DPI, zoom, fonts, palette, localisation,
// scrolling, pointer capture, tooltips and hosted native children of that window.
#pragma once

#include <windows.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "win32_ui/graphics/frame_renderer.h"
#include "win32_ui/graphics/palette.h"
#include "win32_ui/localization/localization_context.h"
#include "win32_ui/modern/view.h"
#include "win32_ui/modern/view_host.h"

namespace win32_ui::platform {
class AccessibilityHost;
class PointerInfoSource;
class TooltipTable;
class WheelSettingSource;
class WindowActivation;
}  // namespace win32_ui::platform

namespace win32_ui::modern {

class CommandRegistry;
class NativeHost;
class ShortcutTable;
class ViewRoot;

// What a surface painted so far, for tools and tests that count what a change repaints.
struct FrameTally {
    std::uint64_t frames = 0;  // drawn, by either back end
    std::uint64_t pixels = 0;  // the client pixels those frames drew, summed
};

// The window subclass id of a surface ("WIMS").
inline constexpr UINT_PTR surface_subclass_id = 0x57494D53;
// Sent by a popup menu to the window that opened it when F10 or Alt alone closed it: the menu
// mode ends, and a keyboard focus on the window's menu bar goes back to where it was before.
inline constexpr UINT menu_mode_end_message = 0x8534;

// A handle over its implementation. Created and owned by the window's host; the content root
// survives detaching and shows again on the next attach. While detached, the setters only
// store their values. Every operation runs on the thread that owns the window.
class Surface final : public ViewHost {
public:
    Surface();
    ~Surface() override;  // detaches first
    Surface(const Surface&) = delete;
    Surface& operator=(const Surface&) = delete;

    // Subclasses the window and lays the content out for its DPI. False (and detached) for a
    // null handle, one that is not a window, or a failed subclassing.
    bool attach(HWND window, const ui::graphics::Palette& palette);
    void detach();
    HWND window() const noexcept;

    // Replaces the content at once, or after the routing in progress (a handler may replace
    // its own page). Null empties the surface and resets the scroll offset.
    void set_content(std::unique_ptr<View> content);
    View* content() const noexcept;
    // The view kept in place while the content scrolls beneath it (a caption bar); not owned.
    void set_pinned_view(View* view);
    // A layout pass and a repaint of the whole client area (after the owner resized it).
    void relayout();

    void set_palette(const ui::graphics::Palette& palette);
    const ui::graphics::Palette& palette() const noexcept;
    // Clamped to 0.5 .. 2 (not finite: 1); changes below 0.0001 are ignored.
    void set_scale(float scale);
    float scale() const noexcept;
    void set_locale(std::wstring locale);
    // A context without a formatter gets the Windows one.
    void set_localization(LocalizationContext&& context);
    void set_resource_bundle(std::shared_ptr<const ResourceBundle> bundle);
    LocalizationContext& localization() noexcept;
    const LocalizationContext& localization() const noexcept;

    // Commands by number: nothing is attached at first, and the shortcut table is empty.
    void set_command_registry(CommandRegistry* registry);  // not owned
    ShortcutTable& shortcuts() noexcept;

    // Seams. The accessibility host is owned and attached with the window (at first the UI
    // Automation host over the system's runtime; null: none); a null pointer source means the
    // system's GetPointerInfo, a null wheel setting source the system's setting, and a null
    // activation the system's active window. Neither the sources nor the activation is owned.
    void set_accessibility_host(std::unique_ptr<platform::AccessibilityHost> host);
    void set_pointer_info_source(platform::PointerInfoSource* source);
    void set_wheel_setting_source(platform::WheelSettingSource* source);
    void set_window_activation(platform::WindowActivation* activation);
    // 0: Direct2D with a GDI retry of the same frame; gdi_only_preference (2): GDI only.
    void set_backend_preference(std::int32_t preference) noexcept;
    // Replaces each render attempt of a frame (`use_gdi` tells which); empty restores the
    // real one. For tests that make every back end fail.
    void set_frame_attempt(ui::graphics::FrameAttempt attempt);

    // What the surface holds, for tools and tests.
    ViewRoot& view_root() noexcept;
    std::uint32_t dpi() const noexcept;
    float scroll_offset() const noexcept;   // DIPs
    float content_height() const noexcept;  // DIPs, at least the viewport's after a layout pass
    ui::graphics::FrameRenderResult last_frame() const noexcept;
    FrameTally frame_tally() const noexcept;
    HWND tooltip_window() const noexcept;  // null when no view shows a tooltip
    const platform::TooltipTable& tooltips() const noexcept;
    const std::vector<NativeHost*>& native_hosts() const noexcept;  // of the last layout pass

    // The host interface, forwarded to the view root; the surface has no clock of its own.
    void invalidate_rect(const ui::graphics::Rect& rect) override;
    void invalidate() override;
    void invalidate_layout() override;
    void semantics_changed() override;
    void dispatch_event(Event& event) override;
    ui::animation::AnimationClock* animation_clock() override;
    bool request_focus(View* view, FocusOrigin origin) override;
    void view_detached(const View& view) override;

    class Impl;

private:
    std::unique_ptr<Impl> impl_;
};

}  // namespace win32_ui::modern
