// The desktop by keyboard alone and by screen reader, against the scripted agent's busy machine:
// key messages sent to the windows that have the focus walk from the search box to the table,
// through its rows to an application's details and back, with the selection in sight at every
// step and pictures of each; and the program's own UI Automation provider, read in process as
// a client reads it, names the menus, the table's rows with their cells and the process tree's
// items in English and in Chinese.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "Vantrel.App/display_format.h"
#include "Vantrel.App/program/recorded_agent.h"
#include "Vantrel.App/string_table.h"
#include "Vantrel.App/window/app_run.h"
#include "Vantrel.App/window/automation_reader.h"
#include "Vantrel.App/window/message_pump.h"
#include "Vantrel.App/window/window_controls.h"
#include "Vantrel.App/window/window_rows.h"
#include "support/graphics/dib_surface.h"
#include "support/graphics/window_capture.h"
#include "support/render_scene/png_writer.h"
#include "support/scaffold/modal_script.h"
#include "win32_ui/modern/check_box.h"
#include "win32_ui/modern/lazy_table.h"
#include "win32_ui/modern/lazy_tree_view.h"
#include "win32_ui/modern/menu_bar.h"
#include "win32_ui/modern/table_row_view.h"
#include "win32_ui/platform/view_root.h"

namespace vantrel::ui {
namespace {

using namespace std::chrono_literals;
using testing::AutomationElement;
using testing::AutomationReader;
using win32_ui::modern::View;

constexpr int search_box_id = 60;

std::int64_t steady_nanoseconds() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

bool is_within(const View* view, const View& ancestor) {
    for (; view != nullptr; view = view->parent()) {
        if (view == &ancestor) {
            return true;
        }
    }
    return false;
}

// The desktop's windows in this process with a live monitor session against `busy`.
class KeyboardTourTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { agent_ = std::make_unique<testing::RecordedAgent>(L"busy --seconds 600"); }
    static void TearDownTestSuite() { agent_.reset(); }

    KeyboardTourTest() : application_(win32_ui::ui::graphics::ThemeMode::light, 0x00D77800) {
        services_.instance = GetModuleHandleW(nullptr);
        services_.application = &application_;
        services_.icon_cache = std::make_shared<ApplicationIconCache>(nullptr, agent_icon_folders());
        services_.make_session = agent_session_factory(std::make_shared<AgentRefusalWording>(shared_string_bundle()));
        services_.steady_now = steady_nanoseconds;
        services_.settings = SettingsStore(HKEY_CURRENT_USER, settings_key(), settings_key() + L"\\Fallback");
        services_.settings.save_language(L"en-US");
        services_.message_box = [](HWND, const std::wstring&, const std::wstring&, UINT) { return IDOK; };
    }
    ~KeyboardTourTest() override {
        windows_.reset();
        RegDeleteTreeW(HKEY_CURRENT_USER, settings_key().c_str());
    }

    static std::wstring settings_key() {
        return L"Software\\Kelvarix\\VantrelTests\\KeyboardTour" + std::to_wstring(GetCurrentProcessId());
    }

    bool pump_until(const std::function<bool()>& done, std::chrono::milliseconds limit = 30s) {
        return testing::pump_until(*windows_, done, limit);
    }

    // The main window at the screen's corner, on top, with the busy agent's 50 applications.
    void open() {
        windows_.emplace(services_);
        ASSERT_TRUE(windows_->open_main(SW_SHOWNORMAL));
        SetWindowPos(main().window().hwnd(), HWND_TOP, 0, 0, 0, 0, SWP_NOSIZE);
        ASSERT_TRUE(pump_until([&] { return main().table_model()->rows().size() == 50; }));
        ASSERT_TRUE(pump_until([&] { return GetForegroundWindow() == main().window().hwnd(); }));
    }

    VantrelApp& main() { return *windows_->windows().front(); }

    VantrelApp* window_of(PageKind page) { return testing::open_window_of(*windows_, page); }

    static View* focused_view(VantrelApp& window) {
        return window.window().host().surface().view_root().focus_manager().focused();
    }
    static bool in_menu_bar(VantrelApp& window) {
        return win32_ui::modern::MenuBar::of(focused_view(window)) != nullptr;
    }

    // A press and release of the left button at a point of the window's content (DIPs), as the
    // mouse sends them.
    void click(VantrelApp& window, win32_ui::ui::graphics::Point point) {
        const float scale = static_cast<float>(GetDpiForWindow(window.window().hwnd())) / 96.0f;
        const float scroll = window.window().host().surface().scroll_offset();
        const LPARAM at = MAKELPARAM(std::lround(point.x * scale), std::lround((point.y - scroll) * scale));
        PostMessageW(window.window().hwnd(), WM_LBUTTONDOWN, MK_LBUTTON, at);
        PostMessageW(window.window().hwnd(), WM_LBUTTONUP, 0, at);
        pump_until({}, 50ms);
    }
    std::wstring text_of(HWND control) {
        wchar_t typed[64]{};
        GetWindowTextW(control, typed, static_cast<int>(std::size(typed)));
        return typed;
    }

    // The key pressed where the keyboard's input goes: the window that has the Win32 focus.
    void press(UINT key) {
        const HWND target = GetFocus();
        ASSERT_NE(target, nullptr) << "no window has the keyboard focus";
        testing::post_key(target, key);
        pump_until({}, 50ms);
    }
    void type(const std::wstring& text) {
        for (const wchar_t character : text) {
            press(LOBYTE(VkKeyScanW(character)));
        }
    }
    // Tab in the window until `arrived` holds, as many times as it has stops at most; each
    // press waits for the focus to move.
    bool tab_until(VantrelApp& window, const std::function<bool()>& arrived) {
        for (int presses = 0; presses < 40 && !arrived(); ++presses) {
            const HWND native = GetFocus();
            const View* view = focused_view(window);
            press(VK_TAB);
            pump_until([&] { return GetFocus() != native || focused_view(window) != view; }, 5s);
        }
        return pump_until(arrived, 5s);
    }

    // The table's selected row has the focus, with its ring, and lies wholly inside the rows'
    // viewport; the bar beside the rows stands where those rows are.
    ::testing::AssertionResult selection_in_sight(VantrelApp& window) {
        win32_ui::modern::LazyTable& table = *window.table_view();
        const auto row = table.selected_row();
        if (!row) {
            return ::testing::AssertionFailure() << "nothing is selected";
        }
        win32_ui::modern::TableRowView* shown = table.shown_row(*row);
        if (shown == nullptr) {
            return ::testing::AssertionFailure() << "row " << *row << " is not laid out";
        }
        if (focused_view(window) != shown || !shown->is_focused() ||
            !window.window().host().surface().view_root().focus_manager().focus_visible()) {
            return ::testing::AssertionFailure() << "row " << *row << " has no visible focus";
        }
        const auto rows = table.body().bounds_in_root();
        const auto bounds = shown->bounds_in_root();
        if (bounds.y < rows.y - 0.5f || bounds.y + bounds.height > rows.y + rows.height + 0.5f) {
            return ::testing::AssertionFailure()
                   << "row " << *row << " at " << bounds.y << " outside the rows " << rows.y << " + " << rows.height;
        }
        const auto& bar = table.body().vertical_scroll_bar();
        const auto first = table.body().first_item_in_view();
        if (!bar.is_shown() || !first) {
            return ::testing::AssertionFailure() << "no bar beside the rows";
        }
        // The thumb's offset counts rows: it stands at the first row in view.
        if (bar.offset() < static_cast<float>(*first) - 1.0f || bar.offset() > static_cast<float>(*first) + 1.0f) {
            return ::testing::AssertionFailure() << "the bar at " << bar.offset() << ", the rows from " << *first;
        }
        return ::testing::AssertionSuccess();
    }

    std::unique_ptr<testing::DibSurface> picture(VantrelApp& window, const std::wstring& file) {
        pump_until({}, 500ms);
        auto captured = testing::capture_client_area(window.window().hwnd());
        EXPECT_EQ(render_scene::write_opaque_png(file, *captured), S_OK) << std::string(file.begin(), file.end());
        return captured;
    }

    // The picture of the window, with the focus ring of the view in it: whole straight lines in
    // the light theme's ring colour near its left and top edges, away from the rounded corners.
    ::testing::AssertionResult ring_in_picture(VantrelApp& window, const View& view, const std::wstring& file) {
        const std::unique_ptr<testing::DibSurface> taken = picture(window, file);
        const testing::DibSurface& picture = *taken;
        const float scale = static_cast<float>(GetDpiForWindow(window.window().hwnd())) / 96.0f;
        const auto bounds = view.bounds_in_root();
        const auto pixel = [scale](float dips) { return static_cast<int>(std::lround(dips * scale)); };
        const int left = pixel(bounds.x);
        const int top = pixel(bounds.y);
        const int right = pixel(bounds.x + bounds.width);
        const int bottom = pixel(bounds.y + bounds.height);
        const int corner = pixel(10);
        const int band = pixel(8);
        const win32_ui::ui::graphics::Color ring{151, 200, 239};
        const int on_left = picture.count(ring, {left, top + corner, left + band, bottom - corner});
        const int on_top = picture.count(ring, {left + corner, top, right - corner, top + band});
        if (on_left < bottom - top - 2 * corner || on_top < right - left - 2 * corner) {
            return ::testing::AssertionFailure()
                   << "the view from " << left << ", " << top << " to " << right << ", " << bottom
                   << "; ring pixels: " << on_left << " on the left side of " << bottom - top - 2 * corner << ", "
                   << on_top << " on the top of " << right - left - 2 * corner;
        }
        return ::testing::AssertionSuccess();
    }
    ::testing::AssertionResult selected_ring_in_picture(VantrelApp& window, const std::wstring& file) {
        const win32_ui::modern::LazyTable& table = *window.table_view();
        const View* row = table.selected_row() ? table.shown_row(*table.selected_row()) : nullptr;
        if (row == nullptr) {
            return ::testing::AssertionFailure() << "no selected row in view";
        }
        return ring_in_picture(window, *row, file);
    }

    static inline std::unique_ptr<testing::RecordedAgent> agent_;
    win32_ui::scaffold::Application application_;
    AppServices services_;
    std::optional<PageWindows> windows_;
};

TEST_F(KeyboardTourTest, TheKeyboardAloneSearchesWalksTheTableOpensTheDetailsAndComesBack) {
    open();
    const HWND main_window = main().window().hwnd();
    const HWND search = testing::find_control(main_window, search_box_id);
    ASSERT_NE(search, nullptr);
    ASSERT_TRUE(pump_until([&] { return GetFocus() == main_window; })) << "the focus starts in the window";

    ASSERT_TRUE(tab_until(main(), [&] { return GetFocus() == search; }));
    picture(main(), L"keyboard-1-search.png");
    type(L"browser");
    // "Browser" in four applications' names and paths.
    EXPECT_TRUE(pump_until([&] { return main().table_model()->rows().size() == 4; }))
        << main().table_model()->rows().size();

    // Away to another window and back, as Alt+Tab does (there is no window manager to do it).
    const HWND other = CreateWindowExW(0, L"STATIC", L"Another program", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 300, 300,
                                       200, 100, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(other, nullptr);
    SetForegroundWindow(other);
    EXPECT_TRUE(pump_until([&] { return GetForegroundWindow() == other && GetFocus() != search; }));
    SetForegroundWindow(main_window);
    EXPECT_TRUE(pump_until([&] { return GetForegroundWindow() == main_window; }));
    EXPECT_TRUE(pump_until([&] { return GetFocus() == search; })) << "the search box lost the keyboard";
    DestroyWindow(other);
    type(L" 2");
    wchar_t typed[64]{};
    EXPECT_TRUE(pump_until([&] {
        GetWindowTextW(search, typed, static_cast<int>(std::size(typed)));
        return std::wstring(typed) == L"browser 2";
    })) << std::wstring(typed).c_str();
    EXPECT_TRUE(pump_until([&] {
        const auto& rows = main().table_model()->rows();
        return rows.size() == 1 && rows[0].cells[0] == L"Fabrikam Browser 2";
    }));
    picture(main(), L"keyboard-2-typed-after-switch.png");

    // The search emptied again, then into the table.
    for (int i = 0; i < 9; ++i) {
        press(VK_BACK);
    }
    ASSERT_TRUE(pump_until([&] { return main().table_model()->rows().size() == 50; }));
    win32_ui::modern::LazyTable& table = *main().table_view();
    ASSERT_TRUE(tab_until(main(), [&] { return is_within(focused_view(main()), table.body()); }));
    EXPECT_EQ(GetFocus(), main_window);
    picture(main(), L"keyboard-3-table.png");

    // The Tab stop is the first row in view; Down selects the one below it.
    press(VK_DOWN);
    EXPECT_TRUE(pump_until([&] { return table.selected_row() == 1u; }));
    EXPECT_TRUE(pump_until([&] { return selection_in_sight(main()); })) << selection_in_sight(main()).message();
    EXPECT_TRUE(selected_ring_in_picture(main(), L"keyboard-4-down.png"));

    press(VK_END);
    EXPECT_TRUE(pump_until([&] { return table.selected_row() == 49u && table.body().is_at_end(); }));
    EXPECT_TRUE(pump_until([&] { return selection_in_sight(main()); })) << selection_in_sight(main()).message();
    EXPECT_TRUE(selected_ring_in_picture(main(), L"keyboard-5-end.png"));

    const std::size_t page = table.body().page_items();
    ASSERT_GT(page, 1u);
    ASSERT_LT(page, 49u) << "the window shows every row: nothing to page through";
    press(VK_PRIOR);
    EXPECT_TRUE(pump_until([&] { return table.selected_row() == 49u - page; }))
        << table.selected_row().value_or(999) << " after a page of " << page;
    EXPECT_TRUE(pump_until([&] { return selection_in_sight(main()); })) << selection_in_sight(main()).message();
    EXPECT_TRUE(selected_ring_in_picture(main(), L"keyboard-6-page-up.png"));

    const std::size_t chosen = *table.selected_row();
    const std::wstring name = main().table_model()->rows()[chosen].cells[0];
    press(VK_RETURN);
    VantrelApp* details = nullptr;
    ASSERT_TRUE(pump_until([&] { return (details = window_of(PageKind::details)) != nullptr; }));
    EXPECT_EQ(details->title(), L"Application details \u00B7 " + name + L" \u2014 Vantrel");
    const HWND details_window = details->window().hwnd();
    ASSERT_TRUE(pump_until([&] { return GetForegroundWindow() == details_window; }));
    SetWindowPos(details_window, HWND_TOP, 0, 0, 0, 0, SWP_NOSIZE);
    picture(*details, L"keyboard-7-details.png");

    // Back through the Actions menu: Tab to the menu bar, Right to its button, Enter opens it,
    // Enter takes its first entry.
    win32_ui::modern::Button* actions = details->menu_buttons()[static_cast<std::size_t>(MenuKind::actions)];
    ASSERT_TRUE(tab_until(*details, [&] { return in_menu_bar(*details); }));
    for (int presses = 0; presses < menu_kind_count && focused_view(*details) != actions; ++presses) {
        press(VK_RIGHT);
    }
    ASSERT_EQ(focused_view(*details), actions);
    EXPECT_TRUE(ring_in_picture(*details, *actions, L"keyboard-8-actions-button.png"));
    press(VK_RETURN);
    ASSERT_TRUE(pump_until([&] { return details->menu_popup().is_visible(); }));
    ASSERT_TRUE(pump_until([&] { return GetFocus() == details->menu_popup().window(); }));
    press(VK_RETURN);
    EXPECT_TRUE(pump_until([&] { return GetForegroundWindow() == main_window; }));
    EXPECT_TRUE(pump_until([&] { return GetFocus() == main_window; }));
    EXPECT_EQ(table.selected_row(), chosen);
    EXPECT_TRUE(pump_until([&] { return selection_in_sight(main()); })) << selection_in_sight(main()).message();
    SetWindowPos(main_window, HWND_TOP, 0, 0, 0, 0, SWP_NOSIZE);
    EXPECT_TRUE(selected_ring_in_picture(main(), L"keyboard-9-back.png"));

    press(VK_DOWN);
    EXPECT_TRUE(pump_until([&] { return table.selected_row() == chosen + 1; })) << "the keys reach the table again";
}

// A menu opened and closed with the mouse leaves the keyboard where it was: typing goes on in
// the search box, which keeps its accent border, and a space types a space.
TEST_F(KeyboardTourTest, TypingGoesOnInTheSearchBoxAfterAMenuOpenedAndClosedWithTheMouse) {
    open();
    const HWND main_window = main().window().hwnd();
    const HWND search = testing::find_control(main_window, search_box_id);
    ASSERT_NE(search, nullptr);
    ASSERT_TRUE(tab_until(main(), [&] { return GetFocus() == search; }));
    type(L"contoso");
    ASSERT_TRUE(pump_until([&] { return main().table_model()->rows().size() < 50; }));

    const auto file = main().menu_buttons()[static_cast<std::size_t>(MenuKind::file)]->bounds_in_root();
    click(main(), {file.x + file.width / 2, file.y + file.height / 2});
    ASSERT_TRUE(pump_until([&] { return main().menu_popup().is_visible(); }));
    EXPECT_FALSE(in_menu_bar(main())) << "the click took the focus to the menu bar";
    picture(main(), L"keyboard-10-menu-by-mouse.png");

    // On the empty menu bar beside the buttons: the click activates the window first.
    const auto help = main().menu_buttons()[static_cast<std::size_t>(MenuKind::help)]->bounds_in_root();
    SetForegroundWindow(main_window);
    click(main(), {help.x + help.width + 40, help.y + help.height / 2});
    ASSERT_TRUE(pump_until([&] { return !main().menu_popup().is_visible(); }));
    EXPECT_TRUE(pump_until([&] { return GetFocus() == search; })) << "the search box lost the keyboard";
    type(L" chat");
    EXPECT_TRUE(pump_until([&] { return text_of(search) == L"contoso chat"; })) << text_of(search).c_str();
    EXPECT_FALSE(main().menu_popup().is_visible()) << "the space opened File again";
    picture(main(), L"keyboard-11-typed-after-menu.png");
}

// As in a Windows dialog: Space ticks the focused check box and Enter saves, whatever the focus.
TEST_F(KeyboardTourTest, TheColumnsDialogAnsweredBySpaceThenEnterSavesAndCloses) {
    open();
    const std::size_t shown = main().table_view()->columns().size();
    ASSERT_TRUE(tab_until(main(), [&] { return in_menu_bar(main()); }));
    press(VK_RIGHT);
    ASSERT_EQ(focused_view(main()), main().menu_buttons()[static_cast<std::size_t>(MenuKind::view)]);
    press(VK_RETURN);
    ASSERT_TRUE(pump_until([&] { return GetFocus() != nullptr && GetFocus() == main().menu_popup().window(); }));

    // The dialog's own loop runs the steps: from Save, Tab past Cancel to the first check box
    // and on to the second (the publisher), Space, Enter.
    testing::ModalScript script;
    bool answered = false;
    std::wstring failure;
    std::function<void()> answer = [&] {
        win32_ui::scaffold::Window* dialog = application_.windows().back();
        if (dialog == &main().window() || !dialog->is_open() || GetFocus() != dialog->hwnd()) {
            script.post(answer);  // the dialog is not up yet
            return;
        }
        for (int tabs = 0; tabs < 3; ++tabs) {
            testing::send_key(dialog->hwnd(), VK_TAB);
        }
        auto* const box =
            dynamic_cast<win32_ui::modern::CheckBox*>(dialog->host().surface().view_root().focus_manager().focused());
        if (box == nullptr || box->command_id() != 1001) {
            failure = L"the third Tab is not on the publisher's box";
        } else {
            testing::send_key(dialog->hwnd(), VK_SPACE);
            // The picture once the tick has faded out, in the dialog's own loop.
            const auto faded = std::chrono::steady_clock::now() + 5s;
            while (box->interaction_progress(win32_ui::ui::graphics::drawable_state::checked) > 0.0f &&
                   std::chrono::steady_clock::now() < faded) {
                MSG message{};
                if (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
                    TranslateMessage(&message);
                    DispatchMessageW(&message);
                } else {
                    MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT);
                }
            }
            UpdateWindow(dialog->hwnd());
            render_scene::write_opaque_png(L"keyboard-12-columns-space.png",
                                           *testing::capture_client_area(dialog->hwnd()));
            testing::send_key(dialog->hwnd(), VK_RETURN);
            if (box->is_checked()) {
                failure = L"Enter ticked the box again";
            }
        }
        if (!failure.empty()) {
            testing::post_key(dialog->hwnd(), VK_ESCAPE);  // ends the dialog the test could not
        }
        answered = true;
    };
    script.post(answer);
    press(VK_RETURN);  // Columns, the View menu's first entry
    ASSERT_TRUE(pump_until([&] { return answered; }));
    EXPECT_EQ(failure, L"");
    EXPECT_TRUE(pump_until([&] { return application_.windows().back() == &main().window(); })) << "still open";
    EXPECT_TRUE(pump_until([&] {
        return main().table_view() != nullptr && main().table_view()->columns().size() == shown - 1;
    })) << "not saved";
    picture(main(), L"keyboard-13-columns-saved.png");
}

// A page window whose rows change behind the window the user types in leaves the foreground
// where it is, and takes the keyboard to its table once the user comes back to it.
TEST_F(KeyboardTourTest, AWindowRefreshingBehindTheForegroundOneNeverTakesIt) {
    open();
    const HWND main_window = main().window().hwnd();
    main().open_details(main().table_model()->rows()[0].key);
    VantrelApp* details = nullptr;
    ASSERT_TRUE(pump_until([&] { return (details = window_of(PageKind::details)) != nullptr; }));
    const HWND details_window = details->window().hwnd();
    ASSERT_TRUE(pump_until(
        [&] { return GetForegroundWindow() == details_window && details->table_model()->rows().size() >= 2; }));
    win32_ui::modern::LazyTable& table = *details->table_view();
    ASSERT_TRUE(tab_until(*details, [&] { return is_within(focused_view(*details), table.body()); }));
    const std::size_t rows = details->table_model()->rows().size();
    const std::wstring kept = details->table_model()->rows()[1].cells[0];

    SetForegroundWindow(main_window);
    ASSERT_TRUE(pump_until([&] { return GetForegroundWindow() == main_window && GetFocus() != nullptr; }));
    const HWND typed_in = GetFocus();
    // Behind it, the focused row leaves the details window's table (its search keeps another
    // target, as a snapshot that drops the row's target would), and the snapshots go on.
    ASSERT_TRUE(testing::type_into(details_window, search_box_id, kept));
    const std::uint64_t sequence = details->snapshot().sequence;
    bool moved = false;
    EXPECT_TRUE(pump_until([&] {
        moved = moved || GetForegroundWindow() != main_window || GetFocus() != typed_in;
        return details->table_model()->rows().size() < rows && details->snapshot().sequence >= sequence + 2;
    }));
    EXPECT_FALSE(moved) << "the background window took the foreground or the keyboard";
    EXPECT_TRUE(is_within(focused_view(*details), table)) << "the table keeps the focus, for later";

    SetForegroundWindow(details_window);
    EXPECT_TRUE(pump_until([&] { return GetFocus() == details_window; }));
}

struct Language {
    const wchar_t* tag;
    std::vector<std::wstring> menus;
    std::wstring running;
};

const Language english{L"en-US", {L"File", L"View", L"Windows", L"Actions", L"Help"}, L"Running"};
const Language chinese{L"zh-CN", {L"文件", L"视图", L"窗口", L"操作", L"帮助"}, L"运行中"};

class KeyboardTourAutomationTest : public KeyboardTourTest, public ::testing::WithParamInterface<const Language*> {};

TEST_P(KeyboardTourAutomationTest, AClientReadsTheMenusTheRowsWithTheirCellsAndTheProcessesByName) {
    const Language& language = *GetParam();
    services_.settings.save_language(language.tag);
    open();
    const AutomationReader main_reader(main());

    std::vector<std::wstring> buttons;
    visit(main_reader.read(), [&](const AutomationElement& element) {
        if (element.control_type == UIA_ButtonControlTypeId) {
            buttons.push_back(element.name);
        }
    });
    ASSERT_GE(buttons.size(), 5u);
    EXPECT_EQ(std::vector<std::wstring>(buttons.begin(), buttons.begin() + 5), language.menus);

    // Every row in view by its application's name, its cells by their texts, as the table shows
    // them (the rates change every second: the read is repeated until it meets a settled table).
    std::wstring mismatch;
    const auto rows_read_as_shown = [&] {
        const auto& model = main().table_model()->rows();
        std::size_t rows = 0;
        mismatch.clear();
        visit(main_reader.read(), [&](const AutomationElement& element) {
            if (element.class_name != L"win32_ui.TableRow" || !mismatch.empty()) {
                return;
            }
            ++rows;
            const auto found = std::find_if(model.begin(), model.end(),
                                            [&](const TextRow& row) { return row.cells[0] == element.name; });
            if (found == model.end()) {
                mismatch = L"no application named \"" + element.name + L"\"";
                return;
            }
            std::vector<std::wstring> cells;
            for (const AutomationElement& cell : element.children) {
                if (cell.class_name == L"win32_ui.TableCell") {
                    cells.push_back(cell.name);
                }
            }
            const std::vector<std::wstring> expected(found->cells.begin(),
                                                     found->cells.begin() + main().table_view()->columns().size());
            if (cells != expected) {
                mismatch = element.name + L": cells read differ";
            }
        });
        return rows >= 10 && mismatch.empty();
    };
    EXPECT_TRUE(pump_until(rows_read_as_shown)) << std::string(mismatch.begin(), mismatch.end());

    // The processes page: every item in view by its process's name, its state in the language.
    PostMessageW(main().window().hwnd(), wm_app_command, cmd_page + static_cast<std::uint32_t>(PageKind::processes), 0);
    VantrelApp* processes = nullptr;
    ASSERT_TRUE(pump_until([&] { return (processes = window_of(PageKind::processes)) != nullptr; }));
    ASSERT_TRUE(pump_until([&] { return processes->tree_model()->first_child(0).has_value(); }));
    std::set<std::wstring> process_names;
    for (auto node = processes->tree_model()->first_child(0); node;
         node = processes->tree_model()->next_sibling(*node)) {
        process_names.insert(to_utf16(processes->tree_model()->node_for(*node)->name));
    }
    const AutomationReader tree_reader(*processes);
    std::size_t items = 0;
    const auto items_named = [&] {
        items = 0;
        bool named = true;
        visit(tree_reader.read(), [&](const AutomationElement& element) {
            if (element.control_type != UIA_TreeItemControlTypeId) {
                return;
            }
            ++items;
            bool running = false;
            visit(element,
                  [&](const AutomationElement& inner) { running = running || inner.name == language.running; });
            named = named && process_names.contains(element.name) && running;
        });
        return items >= 10 && named;
    };
    EXPECT_TRUE(pump_until(items_named)) << items << " items";
}

INSTANTIATE_TEST_SUITE_P(Languages, KeyboardTourAutomationTest, ::testing::Values(&english, &chinese),
                         [](const auto& info) { return info.param == &english ? "English" : "Chinese"; });

}  // namespace
}  // namespace vantrel::ui
