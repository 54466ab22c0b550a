// The views of a caption bar drawn by views: its background, the window's icon and title, and
// the minimise, maximise-or-restore and close buttons.
#pragma once

#include <windows.h>

#include <cstdint>
#include <memory>
#include <string_view>

#include "win32_ui/graphics/image.h"
#include "win32_ui/modern/interactive.h"
#include "win32_ui/modern/view.h"
#include "win32_ui/modern/widget.h"

namespace win32_ui::modern {

enum class CaptionAction : std::uint32_t {
    minimize = 0,
    maximize_or_restore = 1,
    close = 2,
};

// The keys of the caption buttons' texts (their accessible names). No bundle needs them: the
// scaffold's application serves built-in texts in both languages.
inline constexpr std::wstring_view caption_minimize_key = L"scaffold.caption.minimize";
inline constexpr std::wstring_view caption_maximize_key = L"scaffold.caption.maximize";
inline constexpr std::wstring_view caption_close_key = L"scaffold.caption.close";

// The caption bar's fill in palette colour 0. Not in the accessibility tree. UI thread only.
class ChromeBarBackground final : public View {
public:
    ChromeBarBackground();

protected:
    void draw_content(PaintContext& context) override;
};

// The window's icon (an accent square without one) and title, in the active or inactive text
// colour. Not in the accessibility tree: the window element carries the title. UI thread only.
class ChromeTitle final : public Widget {
public:
    ChromeTitle(HWND window, ui::graphics::Image icon);

protected:
    void draw_content(PaintContext& context) override;

private:
    HWND window_;  // not owned
    ui::graphics::Image icon_;
};

// One of the three caption buttons: invoking it posts the window its system command. It has no
// command binding (which would make it depend on a registry), so it is always activatable while
// enabled. UI thread only.
class ChromeCaptionButton final : public Interactive {
public:
    ChromeCaptionButton(HWND window, CaptionAction action);

    CaptionAction action() const noexcept { return action_; }
    // The maximise button is hit tested by the system (HTMAXBUTTON), so its hover comes from
    // non-client mouse messages. Repaints on a change.
    void set_non_client_hover(bool hovered);
    bool non_client_hover() const noexcept { return non_client_hover_; }

protected:
    void draw_content(PaintContext& context) override;

private:
    HWND window_;  // not owned
    CaptionAction action_;
    bool non_client_hover_ = false;
};

std::unique_ptr<ChromeCaptionButton> make_caption_button(HWND window, CaptionAction action);

// The window's small icon (or its class's) as premultiplied pixels; empty without one or when
// a conversion step fails. Needs COM on the calling thread.
ui::graphics::Image load_window_icon_image(HWND window);

}  // namespace win32_ui::modern
