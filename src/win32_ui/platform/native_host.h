// A view that reserves room in the layout for a real Win32 child window (an edit field, a
// drop-down list), and the interface of the platform object that owns that window.
#pragma once

#include <windows.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "win32_ui/graphics/geometry.h"
#include "win32_ui/graphics/palette.h"
#include "win32_ui/layout/layout_node.h"
#include "win32_ui/modern/view.h"

namespace win32_ui::platform {

// What the surface hands a native host so that its window follows the surface's look.
struct NativeHostContext {
    const ui::graphics::Palette* palette = nullptr;  // not owned; a peer refuses null
    std::uint64_t palette_revision = 0;
    std::wstring locale;
    std::uint64_t localization_revision = 0;
    bool right_to_left = false;
};

// Where a native host's window goes, from the surface's layout pass and scrolling.
struct NativeHostPlacement {
    ui::graphics::Rect content_bounds;  // the view's content bounds, content DIPs
    std::uint32_t dpi = 96;
    float scale = 1;
    float scroll_offset = 0;  // DIPs
    layout::Visibility visibility = layout::Visibility::visible;
    bool enabled = true;
    std::optional<ui::graphics::Rect> clip;  // client DIPs the window may show in
};

// Sent synchronously by a hosted child to its surface window: it received the focus (lParam
// the child's handle), or a key message (wParam the child's handle, lParam a ForwardedKey,
// which the child swallows when it comes back handled).
inline constexpr UINT native_focus_message = 0x8532;
inline constexpr UINT forwarded_key_message = 0x8533;

struct ForwardedKey {
    std::uint32_t message = 0;  // WM_KEYDOWN, WM_KEYUP, WM_CHAR or a WM_SYS form
    std::uint64_t wparam = 0;
    std::int64_t lparam = 0;
    bool handled = false;  // set by the surface
};

// A WM_COMMAND (kind 0) or WM_NOTIFY (kind 1) of a hosted control.
struct NativeNotification {
    std::uint32_t kind = 0;
    HWND control = nullptr;
    std::uint32_t code = 0;
    const NMHDR* header = nullptr;  // WM_NOTIFY only
};

// The platform object behind a NativeHost that owns its child window. Owned by the host;
// UI thread only.
class NativeViewPeer {
public:
    virtual ~NativeViewPeer() = default;
    virtual std::uint32_t native_traits() const = 0;
    virtual HWND window() const = 0;  // null when there is none
    // Creates the child of `parent` (or refreshes its look); false when there is no window.
    virtual bool attach(HWND parent, const NativeHostContext& context) = 0;
    // Takes a window made elsewhere; a borrowed one is never destroyed by the peer.
    virtual bool adopt(HWND existing, bool borrowed, const NativeHostContext& context) = 0;
    virtual void detach() = 0;  // destroys (or gives back) the window
    virtual void update(const NativeHostContext& context) = 0;
    virtual void place(const NativeHostPlacement& placement) = 0;
    // Turns a notification of the window into a framework event; false when it means none.
    virtual bool translate(const NativeNotification& notification, modern::Event& event) = 0;
};

}  // namespace win32_ui::platform

namespace win32_ui::modern {

// Focusable from construction; included in the accessibility tree as a native-host node, which
// the automation layer hands over to the child window's own provider. Owned by its parent
// group; UI thread only.
class NativeHost : public View {
public:
    NativeHost(std::int32_t control_id, ui::graphics::Size size_hint);
    ~NativeHost() override;  // the peer's window goes before the view

    // False without a peer. The surface calls it for every host in every layout pass.
    bool attach(HWND parent, const platform::NativeHostContext& context);
    void place(const platform::NativeHostPlacement& placement);
    HWND window() const;  // null without a peer or a window
    // The event starts from its defaults with the control id as command, role edit, kind
    // invoked, origin native control and this view as sender; the peer fills in the rest.
    bool translate(const platform::NativeNotification& notification, Event& event);
    std::int32_t control_id() const noexcept { return control_id_; }
    // The control keeps every key but Tab to itself now (an open drop-down list): the surface
    // then routes none of them.
    virtual bool holds_keys() const { return false; }

    // Detaches the current peer's window, then takes the new peer.
    void set_peer(std::unique_ptr<platform::NativeViewPeer> peer);
    void release_peer();
    platform::NativeViewPeer* peer() const noexcept { return peer_.get(); }

protected:
    // The size hint within the constraints.
    ui::graphics::Size measure_override(const ui::graphics::SizeConstraints& constraints,
                                        const layout::LayoutContext& context) override;
    // The window is enabled with the view: a change lays the surface out again.
    void on_state_changed(DrawableState previous, DrawableState current) override;
    void describe_semantics(Semantics& semantics) const override;

private:
    std::unique_ptr<platform::NativeViewPeer> peer_;
    std::int32_t control_id_;
    ui::graphics::Size size_hint_;  // DIPs
};

// The hosted child window that takes the keyboard for the view: the live, visible and enabled
// window of a native host; null for any other view.
HWND native_focus_window(const View* view);

}  // namespace win32_ui::modern
