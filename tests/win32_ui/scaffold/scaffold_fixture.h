// What the scaffold suites share: one application for the test, the check that no window
// procedure or script step swallowed an exception, and a window's title.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>

#include <gtest/gtest.h>

#include "win32_ui/platform/swallowed_exceptions.h"
#include "win32_ui/scaffold/application.h"

namespace win32_ui::scaffold::testing {

inline std::wstring window_title(HWND window) {
    wchar_t text[128]{};
    GetWindowTextW(window, text, 128);
    return text;
}

class ScaffoldTest : public ::testing::Test {
protected:
    void TearDown() override {
        EXPECT_EQ(platform::swallowed_exception_count(), swallowed_before)
            << "a window procedure or script step swallowed an exception";
    }

    const std::uint64_t swallowed_before = platform::swallowed_exception_count();
    Application application{ui::graphics::ThemeMode::light, ui::graphics::default_accent};
};

}  // namespace win32_ui::scaffold::testing
