// The implementation behind Surface, shared by its sources (binding and messages, input,
// frames and layout); not part of the library's interface.
#pragma once

#include <windows.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <unordered_set>
#include <vector>

#include "base/unique_handle.h"
#include "win32_ui/graphics/drawing_values.h"
#include "win32_ui/graphics/frame_renderer.h"
#include "win32_ui/graphics/palette.h"
#include "win32_ui/localization/localization_context.h"
#include "win32_ui/platform/accessibility_host.h"
#include "win32_ui/platform/command_registry.h"
#include "win32_ui/platform/dpi_scale.h"
#include "win32_ui/platform/frame_scheduler.h"
#include "win32_ui/platform/menu_bar_keys.h"
#include "win32_ui/platform/native_host.h"
#include "win32_ui/platform/pointer_info_source.h"
#include "win32_ui/platform/surface.h"
#include "win32_ui/platform/surface_fonts.h"
#include "win32_ui/platform/surface_geometry.h"
#include "win32_ui/platform/tooltip_control.h"
#include "win32_ui/platform/view_root.h"
#include "win32_ui/platform/wheel_setting.h"
#include "win32_ui/platform/window_activation.h"

namespace win32_ui::ui::graphics {
class Canvas;
}

namespace win32_ui::modern {

// Owned by the Surface; the window's subclass holds a plain pointer to it as reference data.
// The view root is a member, so its scheduler and adapter (this object) outlive it; the hooks
// into the root are undone first on destruction. UI thread only.
class Surface::Impl final : public platform::FrameScheduler, public platform::InputAdapter {
public:
    Impl();
    ~Impl() override;
    Impl(const Impl&) = delete;
    Impl& operator=(const Impl&) = delete;

    // Binding (surface.cpp).
    bool attach(HWND window, const ui::graphics::Palette& palette);
    void detach();
    static LRESULT CALLBACK procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam, UINT_PTR id,
                                      DWORD_PTR reference) noexcept;
    LRESULT message(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
    // The three families of messages the surface answers; nothing: the default handling.
    std::optional<LRESULT> window_message(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
    std::optional<LRESULT> input_message(UINT message, WPARAM wparam, LPARAM lparam);
    std::optional<LRESULT> native_control_message(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
    void on_window_destroyed();

    // Settings (surface.cpp).
    void set_content(std::unique_ptr<View> content);
    void set_pinned_view(View* view);
    void set_palette(const ui::graphics::Palette& palette);
    void set_scale(float scale);
    void set_locale(std::wstring locale);
    void set_localization(LocalizationContext&& context);
    void set_resource_bundle(std::shared_ptr<const ResourceBundle> bundle);
    void set_accessibility_host(std::unique_ptr<platform::AccessibilityHost> host);

    // Frames, layout, scrolling and tooltips (surface_frame.cpp).
    void invalidate(platform::InvalidationKind kind, const std::optional<ui::graphics::Rect>& area) override;
    void request_frame() override;
    void relayout();
    LRESULT on_paint();
    // What the content's own views left of an upright wheel: the user's lines, or a page of
    // what shows below the pinned view, per notch.
    void scroll_by(float notches);
    void scroll_to(float offset);
    void update_tooltips();
    void create_fonts();
    void read_animation_setting();

    // Input (surface_input.cpp).
    bool capture_pointer(std::uint32_t pointer_id) override;
    void release_pointer(std::uint32_t pointer_id) override;
    bool dispatch_pointer(PointerAction action, ui::graphics::Point position, PointerButtons buttons, float wheel_delta,
                          std::uint32_t pointer_id, PointerDevice device, float horizontal_wheel_delta, View* target);
    // `native_child`: the key was forwarded by a hosted child (that window, or null when unknown).
    bool dispatch_key(UINT message, WPARAM wparam, LPARAM lparam, std::optional<HWND> native_child = std::nullopt);
    void dispatch_event(Event& event, std::optional<std::uint32_t> command);

    platform::DpiScale dpi_scale() const noexcept { return {static_cast<float>(dpi_), scale_}; }
    bool has_content() const noexcept { return root_.root() != nullptr; }

    // Read by the Surface's accessors.
    HWND window_ = nullptr;
    platform::TooltipControl tooltips_;
    ui::graphics::Palette palette_ = ui::graphics::light_palette(ui::graphics::default_accent);
    std::uint64_t palette_revision_ = 1;  // handed to native hosts
    LocalizationContext localization_;
    std::vector<NativeHost*> native_hosts_;  // of the last layout pass, pre-order; not owned
    ViewRoot root_;
    std::unique_ptr<platform::AccessibilityHost> accessibility_;
    CommandRegistry* registry_ = nullptr;  // not owned
    ShortcutTable shortcuts_;
    std::uint32_t dpi_ = 96;
    float scale_ = 1;
    float content_height_ = 0;  // DIPs
    float scroll_offset_ = 0;   // DIPs, 0 .. content height − viewport height
    std::int32_t backend_preference_ = 0;
    ui::graphics::FrameRenderResult last_frame_;
    FrameTally frame_tally_;
    ui::graphics::FrameAttempt attempt_override_;
    platform::PointerInfoSource* pointer_source_;  // not owned
    platform::WheelSettingSource* wheel_source_;   // not owned
    platform::WindowActivation* activation_;       // not owned

private:
    // The routed events' hooks (surface.cpp).
    void on_focus_changed(View* current, FocusOrigin origin);
    // Gives the Win32 focus to the focused view's hosted child when it has one that can take
    // the keyboard, else to the surface window; only while the window is the active one, as
    // SetFocus would activate it. An inactive window gets it from WM_SETFOCUS once activated.
    void take_keyboard_focus();
    // While the surface window itself holds the Win32 focus, hands it on to the focused view's
    // hosted child (which may only now be shown).
    void pass_keyboard_focus_on();
    // Whether the window takes keys and clicks: not while its top-level window is disabled (a
    // modal window it owns is open), though Wine still delivers a disabled window the keys when
    // no window of the program is the foreground window.
    bool takes_input() const;
    // Input that reached the window while it is disabled belongs to the modal window it waits
    // for: that window is brought to the front, as Windows does for a click on its owner, and
    // the keys go on to its focus, so none typed while it lacked the foreground is lost.
    void pass_input_to_modal(UINT message, WPARAM wparam, LPARAM lparam) const;
    // Scrolls the surface so that the focused view shows; after the next layout pass when one
    // is due, as the view's place may change.
    void reveal_focused();
    void run_sender_command(Event& event);
    bool preview_shortcut(KeyEvent& event);
    void forget_view(const View& view);
    LRESULT on_control_color(HWND window, UINT message, HDC dc, HWND control);
    UINT_PTR timer_id() const noexcept { return reinterpret_cast<UINT_PTR>(this); }
    // WM_SIZE: lays the content out for the new size and draws it before returning.
    LRESULT on_size(HWND window, WPARAM kind, LPARAM size);
    void repaint() const;

    // Frames and layout (surface_frame.cpp).
    void end_layout_pass();
    void collect_hosts(View& view);
    platform::NativeHostContext host_context() const;
    platform::NativeHostPlacement placement_of(const NativeHost& host) const;
    std::optional<ui::graphics::Rect> native_clip() const;
    void place_native_hosts();
    void clamp_scroll();
    void apply_pinned_transform();
    float viewport_height() const;
    void on_content_changed(View* root);
    void on_semantics_changed();
    // Draws the window's update region, or everything when `whole`; false when a part failed.
    bool paint(HWND window, bool whole);
    // Draws `region` (empty: everything) on a canvas bound to the client pixels `target`.
    bool render_frame(bool use_gdi, HDC dc, const RECT& target, const RECT& client, const platform::ContentBox& region,
                      const ui::graphics::RenderPalette& colors);
    void draw_content(ui::graphics::Canvas& canvas, const ui::graphics::RenderPalette& colors);

    // Input (surface_input.cpp).
    LRESULT on_mouse(UINT message, WPARAM wparam, LPARAM lparam);
    LRESULT on_mouse_wheel(WPARAM wparam, LPARAM lparam);
    std::optional<LRESULT> on_horizontal_wheel(WPARAM wparam, LPARAM lparam);
    LRESULT on_pointer_message(UINT message, WPARAM wparam);
    LRESULT on_context_menu(LPARAM lparam);
    bool on_set_cursor();
    void cancel_mouse_press(HWND new_capture);
    bool handle_unhandled_key(KeyEvent& event, bool from_native_child);
    bool child_holds_key(HWND child, const KeyEvent& event) const;
    bool move_focus(bool backward, FocusOrigin origin);
    // Tab or an arrow among the views as they are now: a change since the last layout pass (rows
    // reordered, a view hidden) may have left that pass's views bound to what is gone, so a
    // pending pass runs first.
    bool move_focus(FocusDirection direction, FocusOrigin origin);
    bool route_native_notification(const platform::NativeNotification& notification);
    NativeHost* find_native_host(HWND child) const;
    ui::graphics::Point screen_to_content(POINT screen) const;
    View* keyboard_context_target() const;

    std::optional<ui::graphics::Rect> paint_clip_;  // content DIPs; only while a frame is drawn
    View* pinned_ = nullptr;                        // not owned
    bool leave_tracking_ = false;                   // a TME_LEAVE request is active
    bool frame_timer_ = false;
    std::uint32_t layout_depth_ = 0;
    bool semantics_pending_ = false;                    // the accessibility host is owed a refresh
    bool reveal_pending_ = false;                       // the focused view is to be scrolled into sight
    bool reveals_focus_ = true;                         // a focus change scrolls its view into sight
    std::unordered_set<std::uint32_t> pointers_down_;   // WM_POINTER ids between down and up
    std::unordered_set<std::uint32_t> capture_losses_;  // ids whose capture loss is being dispatched
    std::unordered_set<std::uint32_t> captured_;        // ids captured with SetCapture for the root
    std::uint32_t current_pointer_ = 1;     // of the last WM_POINTER message; its hover and press are painted
    std::uint64_t content_generation_ = 0;  // +1 whenever the content root is replaced
    platform::FontSet fonts_;
    platform::SurfaceTextMeasurer measurer_{fonts_, dpi_, scale_};
    MenuBarKeys menu_bar_keys_{root_};
    vantrel::UniqueBrush control_brush_;  // palette colour 1, for native controls
};

}  // namespace win32_ui::modern
