// The Win32 side of a native host: the view owns a real child window of the surface window,
// keeps it in step with the layout, scroll offset, palette, scale, DPI, locale and direction,
// clips it under the pinned view, and feeds its focus and keys back to the surface.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "base/unique_handle.h"
#include "win32_ui/graphics/palette.h"
#include "win32_ui/platform/native_host.h"
#include "win32_ui/platform/native_placement.h"

namespace win32_ui::modern {

// The window subclass id of a hosted child ("WINH").
inline constexpr UINT_PTR native_child_subclass_id = 0x57494E48;

// A NativeHost whose peer forwards to it. Subclasses make the window and style it. Owns the
// child (unless borrowed), its subclass, its font and its clip region; UI thread only.
class Win32NativeHost : public NativeHost {
public:
    Win32NativeHost(std::int32_t control_id, ui::graphics::Size size_hint);
    ~Win32NativeHost() override;  // destroys the window before the subclass's parts go

    HWND child_window() const noexcept { return child_; }
    float host_scale() const noexcept { return scale_; }  // of the last placement

protected:
    class Peer;

    // The child of `parent`, made without WS_VISIBLE; null when it cannot be made.
    virtual HWND create_window(HWND parent) = 0;
    // Restyles the child for the palette (and the host scale); the base repaints it.
    virtual void apply_style(const ui::graphics::Palette& palette);
    // Adapts the style to the arranged height (DIPs); the base does nothing.
    virtual void fit_height(float arranged_height, const ui::graphics::Palette& palette);
    // Turns a notification into an event; the base knows none.
    virtual bool translate_notification(const platform::NativeNotification& notification, Event& event);
    // The window's height (DIPs) for an arranged height; the base keeps it.
    virtual float window_height(float arranged_height) const;
    virtual std::uint32_t native_traits() const;
    virtual bool borrows_window() const;
    virtual void on_locale_changed(std::wstring_view locale);
    // Mirrors the child's layout and reading order; with a live child only.
    virtual void set_right_to_left(bool right_to_left);

    const ui::graphics::Palette& palette() const noexcept { return palette_; }

private:
    static LRESULT CALLBACK child_procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam, UINT_PTR id,
                                            DWORD_PTR reference) noexcept;
    LRESULT child_message(HWND window, UINT message, WPARAM wparam, LPARAM lparam);

    bool attach_window(HWND parent, const platform::NativeHostContext& context);
    bool adopt_window(HWND existing, bool borrowed, const platform::NativeHostContext& context);
    bool subclass_child();
    void apply_context(const platform::NativeHostContext& context);
    void place_window(const platform::NativeHostPlacement& placement);
    void apply_clip(const ui::graphics::PixelRect& local_clip);
    void restore_region(bool redraw);
    void destroy_window();
    void set_font_dpi(std::uint32_t dpi);
    bool has_live_child() const noexcept { return child_ != nullptr && IsWindow(child_); }

    HWND child_ = nullptr;
    bool borrowed_ = false;  // made elsewhere: only unsubclassed, never destroyed here
    ui::graphics::Palette palette_ = ui::graphics::light_palette(ui::graphics::default_accent);
    bool palette_set_ = false;
    std::uint64_t palette_revision_ = 0;
    std::wstring locale_;
    std::uint64_t localization_revision_ = 0;
    bool right_to_left_ = false;
    vantrel::UniqueFont font_;
    std::uint32_t font_dpi_ = 0;  // 0: none yet
    float scale_ = 1;
    RECT last_rect_{};  // parent client pixels
    bool has_last_rect_ = false;
    vantrel::UniqueRegion saved_region_;  // the child's own region before the first clip; may be null
    platform::NativeClipState clip_state_;
};

}  // namespace win32_ui::modern
