// Scaffold windows and the application that spreads locale, texts and theme to them, on real
// windows.
#include "win32_ui/scaffold/window.h"

#include <windows.h>

#include <commctrl.h>

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/platform/test_window.h"
#include "win32_ui/scaffold/application.h"
#include "win32_ui/scaffold/dialog_texts.h"
#include "win32_ui/scaffold/scaffold_fixture.h"

namespace win32_ui::scaffold {
namespace {

using vantrel::testing::pump_messages;

using testing::window_title;

class ScaffoldWindowTest : public testing::ScaffoldTest {
protected:
    WindowOptions small_window() const {
        WindowOptions options;
        options.size = {200, 120};
        return options;
    }
};

TEST_F(ScaffoldWindowTest, TheCloseHandlerClosesHidesOrKeepsTheWindow) {
    struct Case {
        int answer;
        bool open;
        bool visible;
        int destroyed;
    };
    for (const Case test : {Case{0, false, false, 1}, Case{1, true, false, 0}, Case{2, true, true, 0}}) {
        Window window(application);
        ASSERT_TRUE(window.create(small_window()));
        window.show(SW_SHOWNOACTIVATE);
        int destroyed = 0;
        window.on_close([&test] { return static_cast<CloseAction>(test.answer); });
        window.on_destroy([&destroyed] { ++destroyed; });

        EXPECT_EQ(SendMessageW(window.hwnd(), WM_CLOSE, 0, 0), 0);
        EXPECT_EQ(window.is_open(), test.open) << test.answer;
        EXPECT_EQ(window.is_open() && IsWindowVisible(window.hwnd()), test.visible) << test.answer;
        EXPECT_EQ(destroyed, test.destroyed) << test.answer;
        window.close();
        EXPECT_FALSE(window.is_open());
        EXPECT_EQ(window.hwnd(), nullptr);
    }
    EXPECT_TRUE(application.windows().empty());
}

TEST_F(ScaffoldWindowTest, CreatingAnOpenWindowAgainFailsAndChangesNothing) {
    Window window(application);
    ASSERT_TRUE(window.create(small_window()));
    const HWND first = window.hwnd();
    EXPECT_FALSE(window.create(small_window()));
    EXPECT_EQ(window.hwnd(), first);
    EXPECT_EQ(application.windows().size(), 1u);
}

TEST_F(ScaffoldWindowTest, ANewLocaleRetitlesEveryWindowAndTheSameTagDoesNothing) {
    application.set_locale(L"en-US");
    Window window(application);
    WindowOptions options = small_window();
    options.localized_title = dialog_text(L"warning");
    ASSERT_TRUE(window.create(options));
    EXPECT_EQ(window_title(window.hwnd()), L"Warning");

    application.set_locale(L"zh-CN");
    EXPECT_EQ(window_title(window.hwnd()), L"\x8B66\x544A");

    SetWindowTextW(window.hwnd(), L"changed meanwhile");
    application.set_locale(L"zh-CN");  // the same tag: nothing is resolved again
    EXPECT_EQ(window_title(window.hwnd()), L"changed meanwhile");
    application.set_locale(L"zh-cn");  // a change: tags compare case by case
    EXPECT_EQ(window_title(window.hwnd()), L"\x8B66\x544A");
}

TEST_F(ScaffoldWindowTest, AWindowDestroyedDuringTheWalkIsSkipped) {
    Window first(application);
    Window second(application);
    WindowOptions options = small_window();
    options.localized_title = dialog_text(L"error");
    ASSERT_TRUE(first.create(options));
    ASSERT_TRUE(second.create(options));
    application.set_locale(L"en-US");
    // The first window's title change destroys the second one on the way.
    SetWindowSubclass(
        first.hwnd(),
        [](HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam, UINT_PTR, DWORD_PTR reference) -> LRESULT {
            if (message == WM_SETTEXT) {
                reinterpret_cast<Window*>(reference)->close();
            }
            return DefSubclassProc(hwnd, message, wparam, lparam);
        },
        1, reinterpret_cast<DWORD_PTR>(&second));
    application.set_locale(L"zh-CN");
    EXPECT_EQ(window_title(first.hwnd()), L"\x9519\x8BEF");
    EXPECT_FALSE(second.is_open());
    EXPECT_EQ(application.windows().size(), 1u);
}

TEST_F(ScaffoldWindowTest, TheApplicationDestroysItsWindowsNewestFirst) {
    std::vector<int> order;
    auto owned = std::make_unique<Application>(ui::graphics::ThemeMode::light, ui::graphics::default_accent);
    Window older(*owned);
    Window newer(*owned);
    ASSERT_TRUE(older.create(small_window()));
    ASSERT_TRUE(newer.create(small_window()));
    older.on_destroy([&order] { order.push_back(1); });
    newer.on_destroy([&order] { order.push_back(2); });
    owned.reset();
    EXPECT_EQ(order, (std::vector<int>{2, 1}));
    EXPECT_FALSE(older.is_open());
}

TEST(DefaultLocaleTest, FallsBackToChineseWhenTheSystemCannotSay) {
    EXPECT_EQ(default_locale([](wchar_t*, int) { return 0; }), L"zh-CN");
    EXPECT_EQ(default_locale([](wchar_t* buffer, int) {
                  wcscpy(buffer, L"de-DE");
                  return 6;
              }),
              L"de-DE");
}

}  // namespace
}  // namespace win32_ui::scaffold
