// The hosted single-line edit field: a system "EDIT" child with the framework's themed frame,
// a framework copy of its text, a cue banner, and a text-changed event per change.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "win32_ui/platform/win32_native_host.h"

namespace win32_ui::modern {

// The window's text wins while it exists; the stored copy fills a window made later. Owned by
// its parent group; UI thread only.
class Win32Edit final : public Win32NativeHost {
public:
    Win32Edit(std::int32_t control_id, std::wstring text, bool read_only);

    std::wstring text() const;
    // The cue banner, hidden while the field has the focus.
    void set_placeholder(std::wstring placeholder);
    const std::wstring& placeholder() const noexcept { return placeholder_; }
    bool is_read_only() const noexcept { return read_only_; }
    // Called with the full text on every change, typed or set through accessibility.
    Win32Edit& on_text_changed(std::function<void(std::wstring_view text)> handler);

protected:
    void describe_semantics(Semantics& semantics) const override;
    bool perform_semantics_action(const SemanticsActionRequest& request) override;
    HWND create_window(HWND parent) override;
    void apply_style(const ui::graphics::Palette& palette) override;
    bool translate_notification(const platform::NativeNotification& notification, Event& event) override;
    std::uint32_t native_traits() const override;

private:
    std::wstring text_;
    std::wstring placeholder_;
    std::int32_t limit_ = 0;  // EM_LIMITTEXT of a new window: the system maximum
    bool read_only_;
};

}  // namespace win32_ui::modern
