// What the surface suites share: a real window with a surface bound to it, a recording
// accessibility host, pointer and wheel setting sources of the tests' own, and the check that
// no window procedure swallowed an exception.
#pragma once

#include <windows.h>

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/modern/probe_view.h"
#include "support/platform/test_window.h"
#include "win32_ui/modern/stack_panel.h"
#include "win32_ui/platform/accessibility_host.h"
#include "win32_ui/platform/pointer_info_source.h"
#include "win32_ui/platform/surface.h"
#include "win32_ui/platform/swallowed_exceptions.h"
#include "win32_ui/platform/view_root.h"
#include "win32_ui/platform/wheel_setting.h"

namespace win32_ui::modern::testing {

// Writes each call as a word ("attach", "metrics 96 1 48", "refresh", ...) into a list the
// test owns, which outlives the surface that owns the host.
class RecordingAccessibilityHost final : public platform::AccessibilityHost {
public:
    explicit RecordingAccessibilityHost(std::vector<std::string>& calls) : calls_(calls) {}

    void attach(HWND, ViewRoot&) override { calls_.push_back("attach"); }
    void detach() override { calls_.push_back("detach"); }
    void set_metrics(std::uint32_t dpi, float scale, float scroll_offset) override {
        calls_.push_back("metrics " + std::to_string(dpi) + " " + std::to_string(static_cast<int>(scale * 100)) + " " +
                         std::to_string(static_cast<int>(scroll_offset)));
    }
    std::optional<LRESULT> handle_message(UINT, WPARAM, LPARAM) override { return std::nullopt; }
    void on_event(const Event&) override { calls_.push_back("event"); }
    void refresh_and_raise() override { calls_.push_back("refresh"); }

private:
    std::vector<std::string>& calls_;
};

// Answers what the test put in for each pointer id; nothing for the others.
class ScriptedPointerSource final : public platform::PointerInfoSource {
public:
    std::optional<platform::PointerSample> read(std::uint32_t pointer_id) override {
        const auto found = samples.find(pointer_id);
        return found != samples.end() ? std::optional(found->second) : std::nullopt;
    }

    std::map<std::uint32_t, platform::PointerSample> samples;
};

// The wheel setting the test puts in; at first the system's default of three lines and three
// characters a notch.
class ScriptedWheelSetting final : public platform::WheelSettingSource {
public:
    WheelScroll read() override { return setting; }

    WheelScroll setting;
};

// A 320 × 200 client window with a surface (not yet attached), at 96 DPI, whose wheel setting
// the test dictates.
class SurfaceTest : public ::testing::Test {
protected:
    static constexpr int client_width = 320;
    static constexpr int client_height = 200;

    SurfaceTest() : window(client_width, client_height) { surface.set_wheel_setting_source(&wheel); }

    void TearDown() override {
        EXPECT_EQ(platform::swallowed_exception_count(), swallowed_before)
            << "a window procedure swallowed an exception";
    }

    HWND handle() const { return window.handle(); }
    LRESULT send(UINT message, WPARAM wparam = 0, LPARAM lparam = 0) {
        return SendMessageW(window.handle(), message, wparam, lparam);
    }
    // Client pixels as mouse messages carry them.
    static LPARAM at(int x, int y) { return MAKELPARAM(x, y); }
    // The same point on the screen, as wheel and context messages carry it.
    LPARAM on_screen(int x, int y) const {
        POINT point{x, y};
        ClientToScreen(window.handle(), &point);
        return MAKELPARAM(point.x, point.y);
    }

    // A vertical stack of probes named "row 0", "row 1", ... each `height` high, as the content.
    std::vector<View*> set_rows(int count, float height) {
        auto page = std::make_unique<StackPanel>(Orientation::vertical, 0.0f);
        std::vector<View*> rows;
        for (int index = 0; index < count; ++index) {
            auto row = std::make_unique<vantrel::testing::ProbeView>("row " + std::to_string(index), journal);
            layout::LayoutParams params;
            params.fixed_height = height;
            row->set_layout_params(params);
            rows.push_back(page->add_child(std::move(row)));
        }
        surface.set_content(std::move(page));
        return rows;
    }

    // Installs a recording accessibility host writing into `accessibility_calls`.
    void record_accessibility() {
        surface.set_accessibility_host(std::make_unique<RecordingAccessibilityHost>(accessibility_calls));
    }

    ViewRoot& root() { return surface.view_root(); }
    View* focused() { return root().focus_manager().focused(); }

    const std::uint64_t swallowed_before = platform::swallowed_exception_count();
    vantrel::testing::Journal journal;             // outlives the views
    std::vector<std::string> accessibility_calls;  // outlives the surface that writes to it
    vantrel::testing::TestWindow window;
    ScriptedWheelSetting wheel;  // outlives the surface that reads it
    Surface surface;             // goes before the window
};

}  // namespace win32_ui::modern::testing
