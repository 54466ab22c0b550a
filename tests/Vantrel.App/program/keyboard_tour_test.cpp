// The desktop by keyboard alone and by screen reader, against the scripted agent's busy machine:
// key messages sent to the windows that have the focus walk from the search box to the table,
// through its rows to an application's details and back, with the selection in sight at every
// step and pictures of each; and the program's own UI Automation provider, read in process as
// a client reads it, names the menus, the table's rows with their cells and the process tree's
// items in English and in Chinese.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "Vantrel.App/display_format.h"
#include "Vantrel.App/program/recorded_agent.h"
#include "Vantrel.App/string_table.h"
#include "Vantrel.App/window/app_run.h"
#include "Vantrel.App/window/automation_reader.h"
#include "Vantrel.App/window/message_pump.h"
#include "Vantrel.App/window/window_controls.h"
#include "Vantrel.App/window/window_rows.h"
#include "client/process_rows.h"
#include "support/graphics/dib_surface.h"
#include "support/graphics/window_capture.h"
#include "support/render_scene/png_writer.h"
#include "support/scaffold/modal_script.h"
#include "win32_ui/modern/check_box.h"
#include "win32_ui/modern/lazy_table.h"
#include "win32_ui/modern/lazy_tree_view.h"
#include "win32_ui/modern/menu_bar.h"
#include "win32_ui/modern/menu_view.h"
#include "win32_ui/modern/table_header.h"
#include "win32_ui/modern/table_row_view.h"
#include "win32_ui/modern/tree_item_view.h"
#include "win32_ui/platform/native_host.h"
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

// The windows of this thread the system activates, in order, while it lives. A window manager
// hands its own focus on to each of them, after the fact.
class ActivationLog {
public:
    ActivationLog()
        : hook_(SetWindowsHookExW(WH_CALLWNDPROC, &ActivationLog::procedure, nullptr, GetCurrentThreadId())) {
        EXPECT_NE(hook_, nullptr);
        current_ = this;
    }
    ~ActivationLog() {
        current_ = nullptr;
        UnhookWindowsHookEx(hook_);
    }
    ActivationLog(const ActivationLog&) = delete;
    ActivationLog& operator=(const ActivationLog&) = delete;

    const std::vector<HWND>& activated() const noexcept { return activated_; }
    // Whether `window` was activated before `later` first was (or at all, when `later` never was).
    bool activated_before(HWND window, HWND later) const {
        const auto end = std::find(activated_.begin(), activated_.end(), later);
        return std::find(activated_.begin(), end, window) != end;
    }

private:
    static LRESULT CALLBACK procedure(int code, WPARAM wparam, LPARAM lparam) noexcept {
        const auto* sent = reinterpret_cast<const CWPSTRUCT*>(lparam);
        if (code == HC_ACTION && current_ != nullptr && sent->message == WM_ACTIVATE &&
            LOWORD(sent->wParam) != WA_INACTIVE) {
            current_->activated_.push_back(sent->hwnd);
        }
        return CallNextHookEx(nullptr, code, wparam, lparam);
    }

    static inline ActivationLog* current_ = nullptr;
    HHOOK hook_;
    std::vector<HWND> activated_;
};

// The desktop's windows in this process with a live monitor session against `busy`.
class KeyboardTourTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { agent_ = std::make_unique<testing::RecordedAgent>(L"busy --seconds 600"); }
    static void TearDownTestSuite() { agent_.reset(); }

    KeyboardTourTest() : application_(win32_ui::ui::graphics::ThemeMode::light, 0x00D77800), actions_(worker_) {
        services_.instance = GetModuleHandleW(nullptr);
        services_.application = &application_;
        services_.icon_cache = std::make_shared<ApplicationIconCache>(nullptr, agent_icon_folders());
        services_.agent = std::make_shared<QueryPipeAgentClient>();  // a block reaches the scripted agent
        services_.serial_actions = &actions_;
        // The live snapshots reach the windows unless the test holds them back, to apply its own.
        services_.make_session =
            [live = agent_session_factory(std::make_shared<AgentRefusalWording>(shared_string_bundle())),
             held = live_held_](runtime::MonitorSession::Callback deliver) {
                return live([held, deliver = std::move(deliver)](const runtime::MonitorSnapshot& snapshot) {
                    if (!held->load()) {
                        deliver(snapshot);
                    }
                });
            };
        services_.steady_now = steady_nanoseconds;
        services_.settings = SettingsStore(HKEY_CURRENT_USER, settings_key(), settings_key() + L"\\Fallback");
        services_.settings.save_language(L"en-US");
        services_.message_box = [this](HWND, const std::wstring& text, const std::wstring&, UINT) {
            asked_.push_back(text);
            return answer_;
        };
    }
    ~KeyboardTourTest() override {
        windows_.reset();
        worker_.stop();
        RegDeleteTreeW(HKEY_CURRENT_USER, settings_key().c_str());
    }

    static std::wstring settings_key() {
        return L"Software\\Kelvarix\\VantrelTests\\KeyboardTour" + std::to_wstring(GetCurrentProcessId());
    }

    bool pump_until(const std::function<bool()>& done, std::chrono::milliseconds limit = testing::state_wait_limit) {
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

    // The page's window once it opened and came to the front, moved to the screen's corner;
    // null when it does not.
    VantrelApp* in_front(PageKind page) {
        VantrelApp* window = nullptr;
        if (!pump_until([&] { return (window = window_of(page)) != nullptr; }) ||
            !pump_until([&] { return GetForegroundWindow() == window->window().hwnd(); })) {
            return nullptr;
        }
        SetWindowPos(window->window().hwnd(), HWND_TOP, 0, 0, 0, 0, SWP_NOSIZE);
        return window;
    }

    static View* focused_view(VantrelApp& window) {
        return window.window().host().surface().view_root().focus_manager().focused();
    }
    // The node of the tree item that has the focus; 0 when none has.
    static std::uint64_t focused_node(VantrelApp& window) {
        const auto* item = dynamic_cast<const win32_ui::modern::detail::TreeItemView*>(focused_view(window));
        return item != nullptr ? item->node() : 0;
    }
    // Windows > Process relationships by keys, and Tab into its tree once it shows its first
    // process; the processes window, or null when it does not come.
    VantrelApp* processes_with_a_focused_item() {
        choose_by_keys(main(), MenuKind::windows, 1);
        VantrelApp* processes = in_front(PageKind::processes);
        if (processes == nullptr || !pump_until([&] {
                return processes->tree_view()->shown_item(*processes->tree_model()->first_child(0)) != nullptr;
            }) ||
            !tab_until(*processes, [&] { return focused_node(*processes) != 0; })) {
            return nullptr;
        }
        return processes;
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
    // Keys through the system's input queue, as a keyboard sends them (the modifiers held):
    // what the system itself makes of keys, such as the context-menu request, comes only from
    // these.
    void press_with_input(std::initializer_list<WORD> chord) {
        std::vector<INPUT> inputs;
        const auto add = [&inputs](WORD key, DWORD flags) {
            INPUT input{};
            input.type = INPUT_KEYBOARD;
            input.ki.wVk = key;
            input.ki.dwFlags = flags | (key == VK_APPS ? KEYEVENTF_EXTENDEDKEY : 0);
            inputs.push_back(input);
        };
        for (const WORD key : chord) {
            add(key, 0);
        }
        for (auto key = std::rbegin(chord); key != std::rend(chord); ++key) {
            add(*key, KEYEVENTF_KEYUP);
        }
        ASSERT_EQ(SendInput(static_cast<UINT>(inputs.size()), inputs.data(), sizeof(INPUT)), inputs.size());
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
        return pump_until(arrived);
    }

    // Tab to the menu bar, Right to the menu's button, Enter opens its menu, Down `downs`
    // times, Enter chooses.
    void choose_by_keys(VantrelApp& window, MenuKind kind, int downs) {
        win32_ui::modern::Button* button = window.menu_buttons()[static_cast<std::size_t>(kind)];
        ASSERT_TRUE(tab_until(window, [&] { return in_menu_bar(window); }));
        for (std::size_t moves = 0; focused_view(window) != button && moves < window.menu_buttons().size(); ++moves) {
            press(VK_RIGHT);
        }
        ASSERT_EQ(focused_view(window), button);
        press(VK_RETURN);
        ASSERT_TRUE(pump_until([&] { return window.menu_popup().is_visible(); }));
        ASSERT_TRUE(pump_until([&] { return GetFocus() == window.menu_popup().window(); }));
        for (int i = 0; i < downs; ++i) {
            press(VK_DOWN);
        }
        press(VK_RETURN);
    }

    // Posts `keys` to the next dialog once it is up; `answered` turns true then. The script
    // runs the step in the dialog's own loop, which the test cannot return from.
    // `meanwhile` runs first once the dialog is up.
    void answer_next_dialog(testing::ModalScript& script, std::vector<UINT> keys, bool& answered,
                            std::function<void()> meanwhile = {}) {
        dialog_answer_ = [this, &script, keys = std::move(keys), &answered, meanwhile = std::move(meanwhile)] {
            win32_ui::scaffold::Window* dialog = application_.windows().back();
            if (dialog == &main().window() || !IsWindowVisible(dialog->hwnd())) {
                script.post(dialog_answer_);  // the dialog is not up yet
                return;
            }
            if (meanwhile) {
                meanwhile();
            }
            testing::post_keys(dialog->hwnd(), keys);
            answered = true;
        };
        script.post(dialog_answer_);
    }

    // A view of the window has the focus where the keyboard goes: a hosted control (which shows
    // its own focus) with its window, any other view with its ring in the window itself.
    static ::testing::AssertionResult focus_in_sight(VantrelApp& window) {
        const auto& focus = window.window().host().surface().view_root().focus_manager();
        const View* focused = focus.focused();
        if (focused == nullptr) {
            return ::testing::AssertionFailure() << "no view has the focus";
        }
        if (const auto* control = dynamic_cast<const win32_ui::modern::NativeHost*>(focused)) {
            return GetFocus() == control->window() ? ::testing::AssertionSuccess()
                                                   : ::testing::AssertionFailure() << "the control lacks the keyboard";
        }
        if (!focus.focus_visible()) {
            return ::testing::AssertionFailure() << "the focus shows no ring";
        }
        if (GetFocus() != window.window().hwnd()) {
            return ::testing::AssertionFailure() << "the keyboard goes elsewhere";
        }
        return ::testing::AssertionSuccess();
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
    // the theme's ring colour near its left and top edges, away from the rounded corners.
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
        const win32_ui::ui::graphics::Color ring = win32_ui::ui::graphics::focus_ring_color(
            win32_ui::ui::graphics::make_render_palette(application_.palette()));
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

    // The context menu's entries, command and enabled, top down.
    using ContextEntries = std::vector<std::pair<std::uint32_t, bool>>;
    static ContextEntries context_entries(VantrelApp& window) {
        ContextEntries shown;
        std::function<void(View&)> collect = [&](View& view) {
            if (const auto* item = dynamic_cast<const win32_ui::modern::MenuItem*>(&view)) {
                shown.emplace_back(item->command_id(), item->is_enabled());
            }
            view.for_each_child(collect);
        };
        collect(*window.context_popup().host().surface().content());
        return shown;
    }
    // Escape closes the context menu, and the keyboard comes back to the window.
    void close_context_menu(VantrelApp& window) {
        press(VK_ESCAPE);
        ASSERT_TRUE(pump_until([&] { return !window.context_popup().is_visible(); }));
        ASSERT_TRUE(pump_until([&] { return GetFocus() == window.window().hwnd(); }));
    }
    // The entries of the context menu a right click in the middle of the row opens; closed again.
    ContextEntries context_menu_by_mouse(VantrelApp& window, const View& row) {
        const HWND handle = window.window().hwnd();
        const auto bounds = row.bounds_in_root();
        const float scale = static_cast<float>(GetDpiForWindow(handle)) / 96.0f;
        const float scroll = window.window().host().surface().scroll_offset();
        POINT at{std::lround((bounds.x + bounds.width / 2) * scale),
                 std::lround((bounds.y + bounds.height / 2 - scroll) * scale)};
        ClientToScreen(handle, &at);
        SendMessageW(handle, WM_CONTEXTMENU, reinterpret_cast<WPARAM>(handle), MAKELPARAM(at.x, at.y));
        EXPECT_TRUE(pump_until([&] { return window.context_popup().is_visible(); }));
        ContextEntries shown = context_entries(window);
        close_context_menu(window);
        return shown;
    }
    // The entries of the context menu the keys open, pictured; closed again.
    ContextEntries context_menu_by_keys(VantrelApp& window, std::initializer_list<WORD> chord,
                                        const std::wstring& file) {
        press_with_input(chord);
        EXPECT_TRUE(pump_until([&] { return window.context_popup().is_visible(); }));
        ContextEntries shown = context_entries(window);
        picture(window, file);
        close_context_menu(window);
        return shown;
    }
    // Whether the menu holds the command, enabled.
    static bool enabled_in(VantrelApp& window, MenuKind kind, std::uint32_t command) {
        const auto entries = window.menu_entries(kind);
        return std::any_of(entries.begin(), entries.end(),
                           [command](const auto& entry) { return entry.id == command && entry.enabled; });
    }

    // The main window's snapshot again with the download rates turned around, until the row
    // with `key` stands elsewhere in a table sorted by download rate: the rows reorder under the
    // keyboard, as the busy machine's rates do every second.
    void reorder(std::uint64_t key) {
        const std::optional<std::size_t> before = testing::row_index(main(), key);
        ASSERT_TRUE(before.has_value());
        for (int flips = 0; flips < 2 && testing::row_index(main(), key) == before; ++flips) {
            runtime::MonitorSnapshot snapshot = main().snapshot();
            for (std::size_t i = 0; i < snapshot.applications.size(); ++i) {
                const std::size_t rank = ascending_ ? i : snapshot.applications.size() - i;
                snapshot.applications[i].receive_rate = 1000 * (rank + 1);
            }
            ascending_ = !ascending_;
            main().apply_snapshot(snapshot);
        }
        ASSERT_NE(testing::row_index(main(), key), before) << "the rows did not reorder";
    }
    // F10 to the menu bar, which lands on File; then `change` while the bar holds the focus, and
    // the menu's entry `downs` down chosen by keys.
    void choose_after_f10(VantrelApp& window, MenuKind kind, int downs, const std::function<void()>& change) {
        press(VK_F10);
        ASSERT_TRUE(pump_until([&] { return focused_view(window) == window.menu_buttons().front(); }))
            << "F10 did not reach File";
        change();
        for (std::size_t moves = 0; moves < static_cast<std::size_t>(kind); ++moves) {
            press(VK_RIGHT);
        }
        ASSERT_EQ(focused_view(window), window.menu_buttons()[static_cast<std::size_t>(kind)]);
        press(VK_RETURN);
        ASSERT_TRUE(pump_until([&] { return GetFocus() != nullptr && GetFocus() == window.menu_popup().window(); }));
        for (int i = 0; i < downs; ++i) {
            press(VK_DOWN);
        }
        press(VK_RETURN);
    }
    // F10 to the menu bar, the menu of `kind` opened by Enter, and Down until its entry
    // `command` has the focus; Enter then chooses it.
    void open_menu_at(VantrelApp& window, MenuKind kind, std::uint32_t command) {
        press(VK_F10);
        ASSERT_TRUE(pump_until([&] { return focused_view(window) == window.menu_buttons().front(); }));
        for (std::size_t moves = 0; moves < static_cast<std::size_t>(kind); ++moves) {
            press(VK_RIGHT);
        }
        press(VK_RETURN);
        ASSERT_TRUE(pump_until([&] { return GetFocus() != nullptr && GetFocus() == window.menu_popup().window(); }));
        move_to_entry(window.menu_popup(), command);
    }
    void move_to_entry(win32_ui::modern::PopupWindow& popup, std::uint32_t command) {
        const auto on_entry = [&] {
            const auto* item = dynamic_cast<const win32_ui::modern::MenuItem*>(
                popup.host().surface().view_root().focus_manager().focused());
            return item != nullptr && item->command_id() == command;
        };
        for (int presses = 0; presses < 10 && !on_entry(); ++presses) {
            press(VK_DOWN);
        }
        ASSERT_TRUE(on_entry()) << "no entry " << command << " in the menu";
    }
    // The window is active with the keyboard, and the table's chosen row has the focus with its
    // ring, in view.
    ::testing::AssertionResult active_with_the_chosen_row(VantrelApp& window) {
        if (GetForegroundWindow() != window.window().hwnd() || GetFocus() != window.window().hwnd()) {
            return ::testing::AssertionFailure() << "the window is not active with the keyboard";
        }
        return selection_in_sight(window);
    }

    // The main window sorted by download rate, descending, with the third row chosen by keys
    // and the snapshots held back: the key of the chosen row; 0 when that failed.
    std::uint64_t choose_third_by_download_rate() {
        live_held_->store(true);
        VantrelApp& window = main();
        win32_ui::modern::LazyTable& table = *window.table_view();
        constexpr std::uint64_t download_rate_column = 3;
        table.sort_by_column(download_rate_column);
        table.sort_by_column(download_rate_column);
        EXPECT_EQ(table.sort_direction(), win32_ui::modern::TableSortDirection::descending);
        if (!tab_until(window, [&] {
                return dynamic_cast<win32_ui::modern::TableRowView*>(focused_view(window)) != nullptr;
            })) {
            return 0;
        }
        press(VK_DOWN);
        press(VK_DOWN);
        if (!pump_until([&] { return selection_in_sight(window); })) {
            ADD_FAILURE() << selection_in_sight(window).message();
            return 0;
        }
        return window.table_model()->rows()[*table.selected_row()].key;
    }
    // The table's selection is the row with `key`, and that row has the focus with its ring,
    // in view.
    ::testing::AssertionResult chosen_in_sight(VantrelApp& window, std::uint64_t key) {
        const auto row = window.table_view()->selected_row();
        if (!row || *row >= window.table_model()->rows().size() || window.table_model()->rows()[*row].key != key) {
            return ::testing::AssertionFailure() << "another row is chosen";
        }
        return selection_in_sight(window);
    }

    static inline std::unique_ptr<testing::RecordedAgent> agent_;
    std::shared_ptr<std::atomic<bool>> live_held_ = std::make_shared<std::atomic<bool>>(false);
    bool ascending_ = false;           // how reorder turns the rates next
    std::vector<std::wstring> asked_;  // the texts of the message boxes shown, in order
    int answer_ = IDOK;                // what every message box answers
    win32_ui::scaffold::Application application_;
    BackgroundWorker worker_;
    SerialActions actions_;
    AppServices services_;
    std::optional<PageWindows> windows_;
    std::function<void()> dialog_answer_;  // the step answer_next_dialog posts until the dialog is up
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
    // Opened by a key, the window shows where the keys go at once.
    EXPECT_TRUE(pump_until([&] { return focus_in_sight(*details); })) << focus_in_sight(*details).message();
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

// As on Windows: Home and End walk the menu bar, and F10 with a menu open closes it and leaves
// the menus, the focus back where it was before the first F10: typing goes on in the search box.
TEST_F(KeyboardTourTest, F10WithAMenuOpenClosesItAndTypingGoesOnWhereItWas) {
    open();
    const HWND search = testing::find_control(main().window().hwnd(), search_box_id);
    ASSERT_NE(search, nullptr);
    ASSERT_TRUE(tab_until(main(), [&] { return GetFocus() == search; }));
    type(L"contoso");
    press(VK_F10);
    ASSERT_TRUE(pump_until([&] { return in_menu_bar(main()); }));
    const auto& buttons = main().menu_buttons();
    press(VK_END);
    EXPECT_EQ(focused_view(main()), buttons[static_cast<std::size_t>(MenuKind::help)]);
    press(VK_HOME);
    ASSERT_EQ(focused_view(main()), buttons[static_cast<std::size_t>(MenuKind::file)]);
    press(VK_RETURN);
    ASSERT_TRUE(pump_until([&] { return GetFocus() != nullptr && GetFocus() == main().menu_popup().window(); }));
    press_with_input({VK_F10});
    EXPECT_TRUE(pump_until([&] { return !main().menu_popup().is_visible(); })) << "F10 left the menu open";
    EXPECT_TRUE(pump_until([&] { return GetFocus() == search; })) << "the search box lost the keyboard";
    EXPECT_FALSE(in_menu_bar(main()));
    type(L" chat");
    EXPECT_TRUE(pump_until([&] { return text_of(search) == L"contoso chat"; })) << text_of(search).c_str();
    EXPECT_FALSE(main().menu_popup().is_visible());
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
        if (!dialog->host().surface().view_root().focus_manager().focus_visible()) {
            failure = L"the dialog opened by a key hides its focus; ";
        }
        for (int tabs = 0; tabs < 3; ++tabs) {
            testing::send_key(dialog->hwnd(), VK_TAB);
        }
        auto* const box =
            dynamic_cast<win32_ui::modern::CheckBox*>(dialog->host().surface().view_root().focus_manager().focused());
        if (box == nullptr || box->command_id() != 1001) {
            failure += L"the third Tab is not on the publisher's box";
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
                failure += L"Enter ticked the box again";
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

// The process tree by keys alone: Windows > Process relationships from the menu bar, Tab into
// the tree, Down chooses a process (Windows > Process modules then opens it), Enter opens its
// modules, and the menu key its context menu.
TEST_F(KeyboardTourTest, TheKeysAloneReachTheProcessesChooseOneAndOpenItsModulesAndItsMenu) {
    open();
    VantrelApp* processes = processes_with_a_focused_item();
    ASSERT_NE(processes, nullptr);
    win32_ui::modern::LazyTreeView& tree = *processes->tree_view();
    const auto focused_node = [&] { return KeyboardTourTest::focused_node(*processes); };
    const std::uint64_t first = focused_node();
    press(VK_DOWN);
    ASSERT_TRUE(pump_until([&] { return focused_node() != first && focused_node() != 0; }));
    const std::uint64_t chosen = focused_node();
    const client::ProcessTreeRow* process = processes->tree_model()->node_for(chosen);
    ASSERT_NE(process, nullptr);
    EXPECT_TRUE(ring_in_picture(*processes, *tree.shown_item(chosen), L"keyboard-14-process.png"));
    EXPECT_TRUE(enabled_in(*processes, MenuKind::windows, cmd_page + static_cast<std::uint32_t>(PageKind::modules)))
        << "Windows > Process modules for the chosen process";

    // A right click on the row, then the menu key and Shift+F10: the same menu each time.
    const ContextEntries by_mouse = context_menu_by_mouse(*processes, *tree.shown_item(chosen));
    EXPECT_EQ(by_mouse, (ContextEntries{{cmd_copy_process_path, true}, {cmd_process_location, true}}));
    for (const std::initializer_list<WORD> chord : {std::initializer_list<WORD>{VK_APPS}, {VK_SHIFT, VK_F10}}) {
        EXPECT_EQ(context_menu_by_keys(*processes, chord, L"keyboard-15-process-menu.png"), by_mouse);
    }
    EXPECT_EQ(focused_node(), chosen);

    // Enter opens the chosen process's modules.
    press(VK_RETURN);
    VantrelApp* modules = in_front(PageKind::modules);
    ASSERT_NE(modules, nullptr);
    EXPECT_NE(modules->title().find(L"PID " + std::to_wstring(process->process_id)), std::wstring::npos)
        << std::string(modules->title().begin(), modules->title().end());
    picture(*modules, L"keyboard-16-modules.png");
}

// A table's rows by keys alone, on the applications page and on an application's details: the
// row Tab brings the focus to is the chosen one, so Actions > Details (Target details) acts on
// it; the menu key and Shift+F10 open the context menu a right click opens, and Enter opens the
// row's details as a double click does.
TEST_F(KeyboardTourTest, TheRowTabReachesIsChosenItsMenuOpensByKeysAndEnterOpensItsDetails) {
    open();
    struct Step {
        PageKind page;
        PageKind opens;  // by Enter on a row
        const wchar_t* picture;
    };
    VantrelApp* window = &main();
    for (const Step step : {Step{PageKind::applications, PageKind::details, L"keyboard-24-application-row-menu.png"},
                            Step{PageKind::details, PageKind::target, L"keyboard-25-target-row-menu.png"}}) {
        SCOPED_TRACE(static_cast<int>(step.page));
        ASSERT_EQ(window->page(), step.page);
        win32_ui::modern::LazyTable& table = *window->table_view();
        ASSERT_TRUE(pump_until([&] { return !window->table_model()->rows().empty(); }));
        ASSERT_TRUE(tab_until(
            *window, [&] { return dynamic_cast<win32_ui::modern::TableRowView*>(focused_view(*window)) != nullptr; }));
        const auto chosen = table.selected_row();
        ASSERT_TRUE(chosen.has_value()) << "the row with the focus is not chosen";
        View* const row = table.shown_row(*chosen);
        ASSERT_EQ(focused_view(*window), row);
        EXPECT_TRUE(focus_in_sight(*window));
        EXPECT_TRUE(enabled_in(*window, MenuKind::actions, cmd_details)) << "Actions > Details for the row";

        const ContextEntries by_mouse = context_menu_by_mouse(*window, *row);
        EXPECT_FALSE(by_mouse.empty());
        for (const std::initializer_list<WORD> chord : {std::initializer_list<WORD>{VK_APPS}, {VK_SHIFT, VK_F10}}) {
            EXPECT_EQ(context_menu_by_keys(*window, chord, step.picture), by_mouse);
        }
        ASSERT_EQ(table.selected_row(), chosen);
        ASSERT_EQ(focused_view(*window), row);

        const std::wstring name = window->table_model()->rows()[*chosen].cells[0];
        press(VK_RETURN);
        window = in_front(step.opens);
        ASSERT_NE(window, nullptr);
        if (step.opens == PageKind::details) {
            EXPECT_NE(window->title().find(name), std::wstring::npos) << std::string(name.begin(), name.end());
        } else {
            EXPECT_FALSE(window->request().target_key.empty()) << "the target of the row";
        }
    }
    picture(*window, L"keyboard-26-target.png");
}

// From the first menu button to the rows: the menu bar, the three filters, the search box, the
// header as one stop and the rows. The arrows walk the header, each cell coming into view,
// Enter and Space sort, and the stop after the rows shows its ring.
TEST_F(KeyboardTourTest, TheHeaderIsOneTabStopThatTheArrowsWalkAndEnterSortsAndEveryStopShows) {
    open();
    ASSERT_TRUE(tab_until(main(), [&] { return in_menu_bar(main()); }));
    ASSERT_EQ(focused_view(main()), main().menu_buttons()[static_cast<std::size_t>(MenuKind::file)]);
    win32_ui::modern::LazyTable& table = *main().table_view();
    std::size_t stops = 1;
    std::size_t header_stops = 0;
    while (!is_within(focused_view(main()), table.body()) && stops < 40) {
        const HWND native = GetFocus();
        const View* view = focused_view(main());
        press(VK_TAB);
        ASSERT_TRUE(pump_until([&] { return GetFocus() != native || focused_view(main()) != view; }, 5s));
        ++stops;
        header_stops += is_within(focused_view(main()), table.header()) ? 1 : 0;
    }
    EXPECT_LE(stops, 7u) << "from the first menu button to the first row";
    EXPECT_EQ(header_stops, 1u);

    // The stop after the rows: the bar under them, with its ring.
    press(VK_TAB);
    ASSERT_TRUE(pump_until([&] { return focused_view(main()) == &table.scroll_bar(); }))
        << "the stop after the rows is not the bar under them";
    EXPECT_TRUE(ring_in_picture(main(), table.scroll_bar(), L"keyboard-17-bar.png"));

    // Round to the header, whose first cell is the stop while nothing is sorted.
    ASSERT_TRUE(tab_until(main(), [&] { return is_within(focused_view(main()), table.header()); }));
    EXPECT_EQ(focused_view(main()), table.header().cell(0));
    const std::size_t columns = table.columns().size();
    const auto in_view = [&](const View& cell) {
        const auto shown = table.header().bounds_in_root();
        const auto bounds = cell.bounds_in_root();
        return bounds.x >= shown.x - 0.5f && bounds.x + bounds.width <= shown.x + shown.width + 0.5f;
    };
    for (std::size_t column = 1; column < columns; ++column) {
        press(VK_RIGHT);
        ASSERT_TRUE(pump_until([&] { return focused_view(main()) == table.header().cell(column); })) << column;
        EXPECT_TRUE(pump_until([&] { return in_view(*table.header().cell(column)); }))
            << column << ": the header " << table.header().bounds_in_root().x << " + "
            << table.header().bounds_in_root().width << ", the cell " << table.header().cell(column)->bounds_in_root().x
            << " + " << table.header().cell(column)->bounds_in_root().width << ", offset "
            << table.geometry().horizontal_offset << " of " << table.geometry().content_width << " in "
            << table.geometry().viewport_width << ", table width " << table.bounds().width;
    }
    EXPECT_GT(table.geometry().horizontal_offset, 0);
    EXPECT_TRUE(ring_in_picture(main(), *table.header().cell(columns - 1), L"keyboard-18-last-header.png"));
    press(VK_RETURN);
    const std::uint64_t last = table.columns().back().id;
    EXPECT_TRUE(pump_until([&] {
        return table.sort_column() == last && table.sort_direction() == win32_ui::modern::TableSortDirection::ascending;
    }));
    press(VK_SPACE);
    EXPECT_TRUE(pump_until([&] { return table.sort_direction() == win32_ui::modern::TableSortDirection::descending; }));
    picture(main(), L"keyboard-19-sorted.png");
}

// After Save in the Columns dialog and after a language switch (each builds the window's
// content anew) the focus is back where it was, with its ring.
TEST_F(KeyboardTourTest, TheFocusComesBackInSightAfterTheColumnsDialogAndALanguageSwitch) {
    open();
    const HWND main_window = main().window().hwnd();

    // View > Columns; in the dialog, from Save: to the second box (Publisher), Space unticks
    // it, on round to Save, Space saves.
    testing::ModalScript script;
    bool saved = false;
    std::vector<UINT> keys{VK_TAB, VK_TAB, VK_TAB, VK_SPACE};
    keys.insert(keys.end(), 10, VK_TAB);
    keys.push_back(VK_SPACE);
    answer_next_dialog(script, std::move(keys), saved);
    choose_by_keys(main(), MenuKind::view, 0);
    ASSERT_TRUE(pump_until([&] { return saved; }));
    ASSERT_TRUE(pump_until([&] { return main().table_view()->columns().size() == 10; }));
    ASSERT_TRUE(pump_until([&] { return GetForegroundWindow() == main_window; }));
    win32_ui::modern::Button* view_button = main().menu_buttons()[static_cast<std::size_t>(MenuKind::view)];
    EXPECT_TRUE(pump_until([&] { return focus_in_sight(main()); })) << focus_in_sight(main()).message();
    EXPECT_EQ(focused_view(main()), view_button);
    EXPECT_TRUE(ring_in_picture(main(), *view_button, L"keyboard-20-after-columns.png"));

    // File > Settings; Tab to the language and Down to Chinese.
    choose_by_keys(main(), MenuKind::file, 2);
    VantrelApp* settings = in_front(PageKind::settings);
    ASSERT_NE(settings, nullptr);
    const HWND settings_window = settings->window().hwnd();
    constexpr int language_combo = 91;
    const HWND before = testing::find_control(settings_window, language_combo);
    ASSERT_TRUE(tab_until(*settings, [&] { return GetFocus() == before; }));
    press(VK_DOWN);
    ASSERT_TRUE(pump_until([&] { return settings->title() == L"\u8BBE\u7F6E \u2014 Vantrel"; }))
        << std::string(settings->title().begin(), settings->title().end());
    EXPECT_TRUE(pump_until([&] {
        const HWND combo = testing::find_control(settings_window, language_combo);
        return combo != before && combo != nullptr && GetFocus() == combo;
    })) << "the language choice is rebuilt without the keyboard";
    EXPECT_TRUE(focus_in_sight(*settings)) << focus_in_sight(*settings).message();
    picture(*settings, L"keyboard-21-language.png");

    // Back in the main window, rebuilt meanwhile: the focus where it was, on File.
    SetForegroundWindow(main_window);
    ASSERT_TRUE(pump_until([&] { return GetForegroundWindow() == main_window; }));
    SetWindowPos(main_window, HWND_TOP, 0, 0, 0, 0, SWP_NOSIZE);
    win32_ui::modern::Button* file_button = main().menu_buttons()[static_cast<std::size_t>(MenuKind::file)];
    EXPECT_TRUE(pump_until([&] { return focused_view(main()) == file_button && focus_in_sight(main()); }))
        << focus_in_sight(main()).message();
    EXPECT_TRUE(ring_in_picture(main(), *file_button, L"keyboard-22-after-language.png"));
}

// A dialog opened by the keyboard from a row gives the focus back to that row, with its ring,
// when it closes: cancelled, as it stood, and saved, in the table built anew.
TEST_F(KeyboardTourTest, TheColumnsDialogGivesTheFocusBackToTheRowItWasOpenedFrom) {
    open();
    const HWND main_window = main().window().hwnd();
    ASSERT_TRUE(tab_until(main(), [&] { return is_within(focused_view(main()), main().table_view()->body()); }));
    press(VK_DOWN);
    press(VK_DOWN);
    ASSERT_TRUE(pump_until([&] { return selection_in_sight(main()); })) << selection_in_sight(main()).message();
    const std::optional<std::size_t> row = main().table_view()->selected_row();
    const std::size_t shown = main().table_view()->columns().size();

    testing::ModalScript script;
    for (const bool save : {false, true}) {
        SCOPED_TRACE(save ? "saved" : "cancelled");
        bool answered = false;
        answer_next_dialog(
            script,
            save ? std::vector<UINT>{VK_TAB, VK_TAB, VK_TAB, VK_SPACE, VK_RETURN} : std::vector<UINT>{VK_ESCAPE},
            answered);
        press(VK_F10);  // to the menu bar, which gives the focus back to the row after a command
        ASSERT_TRUE(pump_until([&] { return in_menu_bar(main()); }));
        choose_by_keys(main(), MenuKind::view, 0);
        ASSERT_TRUE(pump_until([&] { return answered; }));
        ASSERT_TRUE(pump_until([&] { return application_.windows().back() == &main().window(); }));
        ASSERT_TRUE(pump_until([&] { return main().table_view()->columns().size() == (save ? shown - 1 : shown); }));
        EXPECT_TRUE(pump_until([&] { return GetFocus() == main_window && selection_in_sight(main()); }))
            << selection_in_sight(main()).message();
        EXPECT_EQ(main().table_view()->selected_row(), row);
    }
    EXPECT_TRUE(selected_ring_in_picture(main(), L"keyboard-23-row-after-columns.png"));
}

// The applications page sorted by download rate, its rows reordered while the menu bar holds
// the focus: each command reached by F10 acts on the application the user chose, Escape gives
// the focus back to its row, and F10 right after a page window or a dialog closed reaches File.
TEST_F(KeyboardTourTest, ACommandReachedByF10ActsOnTheChosenRowWhateverReorderedMeanwhile) {
    open();
    VantrelApp& window = main();
    win32_ui::modern::LazyTable& table = *window.table_view();
    const std::uint64_t chosen = choose_third_by_download_rate();
    ASSERT_NE(chosen, 0u);
    const std::wstring name = window.table_model()->rows()[*table.selected_row()].cells[0];
    const auto reorder_chosen = [&] { reorder(chosen); };

    // Actions > Application details.
    choose_after_f10(window, MenuKind::actions, 0, reorder_chosen);
    VantrelApp* details = in_front(PageKind::details);
    ASSERT_NE(details, nullptr);
    EXPECT_EQ(details->title(), L"Application details \u00B7 " + name + L" \u2014 Vantrel");
    picture(*details, L"keyboard-27-details-after-reorder.png");
    // File > Close, then F10 at once in the main window.
    choose_after_f10(*details, MenuKind::file, 3, [] {});
    ASSERT_TRUE(pump_until([&] { return window_of(PageKind::details) == nullptr; }));
    ASSERT_TRUE(pump_until([&] { return GetForegroundWindow() == window.window().hwnd() && GetFocus() != nullptr; }));
    press(VK_F10);
    EXPECT_TRUE(pump_until([&] { return focused_view(window) == window.menu_buttons().front(); }))
        << "F10 right after a page window closed";

    // Escape from the bar after a reorder.
    reorder(chosen);
    press(VK_ESCAPE);
    EXPECT_TRUE(pump_until([&] { return chosen_in_sight(window, chosen); }))
        << chosen_in_sight(window, chosen).message();
    EXPECT_TRUE(selected_ring_in_picture(window, L"keyboard-28-escape-after-reorder.png"));

    // Actions > Block network access asks about the chosen application and blocks it.
    const auto summary = std::find_if(
        window.snapshot().applications.begin(), window.snapshot().applications.end(),
        [&](const client::ApplicationSummary& application) { return row_key_hash(application.key) == chosen; });
    ASSERT_NE(summary, window.snapshot().applications.end());
    const std::string rule = "vantrel-application-" + std::to_string(row_key_hash(summary->key + summary->image_path));
    const std::size_t seen = agent_->request_count();
    asked_.clear();
    answer_ = IDYES;
    choose_after_f10(window, MenuKind::actions, 4, reorder_chosen);
    ASSERT_TRUE(pump_until([&] { return !asked_.empty(); }));
    EXPECT_NE(asked_.front().find(name), std::wstring::npos) << "the question is about another application";
    EXPECT_TRUE(pump_until([&] { return agent_->received(seen, {"\"enableNetworkPolicy\"", rule}); }));
    answer_ = IDOK;
    EXPECT_TRUE(pump_until([&] { return chosen_in_sight(window, chosen); }))
        << chosen_in_sight(window, chosen).message();

    // View > Columns, cancelled; then F10 at once.
    testing::ModalScript script;
    bool answered = false;
    answer_next_dialog(script, {VK_ESCAPE}, answered);
    choose_after_f10(window, MenuKind::view, 0, reorder_chosen);
    ASSERT_TRUE(pump_until([&] { return answered; }));
    ASSERT_TRUE(pump_until([&] { return application_.windows().back() == &window.window(); }));
    EXPECT_TRUE(pump_until([&] { return GetFocus() == window.window().hwnd() && chosen_in_sight(window, chosen); }))
        << chosen_in_sight(window, chosen).message();
    press(VK_F10);
    EXPECT_TRUE(pump_until([&] { return focused_view(window) == window.menu_buttons().front(); }))
        << "F10 right after a dialog closed";
    press(VK_ESCAPE);
    EXPECT_TRUE(pump_until([&] { return chosen_in_sight(window, chosen); }))
        << chosen_in_sight(window, chosen).message();
    EXPECT_TRUE(selected_ring_in_picture(window, L"keyboard-29-after-columns-and-reorder.png"));
}

// A details window closed by its File > Close window leaves the window it was opened from active,
// with the keyboard on the row it was opened from; so does a close request ([X], Alt+F4). On the
// way out the closing window never takes the activation back from its menu: a window manager
// would hand its focus to it after the fact, and, the window gone, leave no window active.
TEST_F(KeyboardTourTest, ADetailsWindowClosedByItsMenuOrACloseRequestLeavesItsOpenerActive) {
    open();
    VantrelApp& window = main();
    ASSERT_TRUE(tab_until(window, [&] { return selection_in_sight(window); }));
    for (const bool by_menu : {true, false}) {
        SCOPED_TRACE(by_menu ? "File > Close window" : "a close request");
        press(VK_RETURN);
        VantrelApp* details = in_front(PageKind::details);
        ASSERT_NE(details, nullptr);
        const HWND closing = details->window().hwnd();
        std::optional<ActivationLog> log;
        if (by_menu) {
            open_menu_at(*details, MenuKind::file, cmd_exit);
            log.emplace();
            press(VK_RETURN);
        } else {
            log.emplace();
            PostMessageW(closing, WM_CLOSE, 0, 0);
        }
        ASSERT_TRUE(pump_until([&] { return window_of(PageKind::details) == nullptr; }));
        EXPECT_TRUE(pump_until([&] { return active_with_the_chosen_row(window); }))
            << active_with_the_chosen_row(window).message();
        EXPECT_FALSE(log->activated_before(closing, window.window().hwnd()))
            << "the closing window took the activation back";
        ASSERT_FALSE(log->activated().empty());
        EXPECT_EQ(log->activated().front(), window.window().hwnd());
    }
}

// The Block question, asked from the Actions menu reached by F10 and from the row's menu opened
// by the menu key, takes the activation from the menu, with the keyboard on its default button
// (No). The window behind it is not activated on the way: a window manager would hand it the
// focus after the question took it, and the question would stand without the keyboard. Escape
// answers No, and the window is active again with the keyboard on the chosen row.
TEST_F(KeyboardTourTest, TheBlockQuestionTakesTheKeyboardFromTheMenuThatAskedIt) {
    services_.message_box = nullptr;  // the program's own box
    open();
    VantrelApp& window = main();
    const HWND main_window = window.window().hwnd();
    ASSERT_TRUE(tab_until(window, [&] { return selection_in_sight(window); }));
    const std::size_t seen = agent_->request_count();
    for (const bool by_menu_bar : {true, false}) {
        SCOPED_TRACE(by_menu_bar ? "Actions > Block" : "the menu key > Block");
        if (by_menu_bar) {
            open_menu_at(window, MenuKind::actions, cmd_block);
        } else {
            press_with_input({VK_APPS});
            ASSERT_TRUE(pump_until([&] { return window.context_popup().is_visible(); })) << "no menu";
            ASSERT_EQ(GetFocus(), window.context_popup().window());
            move_to_entry(window.context_popup(), cmd_block);
        }
        // Asked for once the menu is up: its steps, posted until the box shows, would hold back
        // the keyboard's input meanwhile.
        testing::ModalScript script;
        bool answered = false;
        HWND box = nullptr;
        HWND in_front = nullptr;
        HWND keyboard = nullptr;
        bool on_no = false;
        answer_next_dialog(script, {VK_ESCAPE}, answered, [&] {
            win32_ui::scaffold::Window& dialog = *application_.windows().back();
            box = dialog.hwnd();
            in_front = GetForegroundWindow();
            keyboard = GetFocus();
            const std::vector<win32_ui::modern::Button*> buttons =
                testing::buttons_of(*dialog.host().surface().content());
            on_no = !buttons.empty() && dialog.host().surface().view_root().focus_manager().focused() == buttons.back();
        });
        ActivationLog log;
        press(VK_RETURN);
        ASSERT_TRUE(pump_until([&] { return answered; }));
        EXPECT_EQ(in_front, box) << "the question is not in front";
        EXPECT_EQ(keyboard, box) << "the question lacks the keyboard";
        EXPECT_TRUE(on_no) << "the default button lacks the focus";
        EXPECT_FALSE(log.activated_before(main_window, box)) << "the window behind the question was activated first";
        ASSERT_TRUE(pump_until([&] { return application_.windows().back() == &window.window(); }));
        EXPECT_TRUE(pump_until([&] { return active_with_the_chosen_row(window); }))
            << active_with_the_chosen_row(window).message();
    }
    EXPECT_FALSE(agent_->received(seen, {"\"enableNetworkPolicy\""})) << "No blocked the application";
}

// The applications page sorted by download rate, its rows reordered under the chosen row while
// it holds the keyboard: Enter, the menu key and Shift+F10 act on the chosen application
// wherever the reorder put it (out of view, before the window laid the rows out again), and so
// does Enter after a details window and the Columns dialog closed while snapshots reordered
// the rows behind them, Save in the dialog included.
TEST_F(KeyboardTourTest, EnterAndTheMenuKeysActOnTheChosenRowWhereverTheRowsReorderedIt) {
    open();
    VantrelApp& window = main();
    const std::uint64_t chosen = choose_third_by_download_rate();
    ASSERT_NE(chosen, 0u);
    const std::wstring title = L"Application details \u00B7 " +
                               window.table_model()->rows()[*window.table_view()->selected_row()].cells[0] +
                               L" \u2014 Vantrel";
    // The rows shown from the top, which stays in view through a reorder, and reordered until
    // the chosen row lies below them.
    const auto out_of_view = [&] {
        win32_ui::modern::LazyListView& rows = window.table_view()->body();
        rows.scroll_to_index(0);
        window.window().host().surface().relayout();
        const auto below = [&] { return testing::row_index(window, chosen).value_or(0) > rows.page_items(); };
        for (int reorders = 0; reorders == 0 || (reorders < 2 && !below()); ++reorders) {
            reorder(chosen);
        }
        ASSERT_TRUE(below()) << "the chosen row stayed in view";
    };
    // Enter opens the chosen application's details; its window closes again by its menu.
    const auto enter_opens_the_chosen_details = [&](const char* when) {
        SCOPED_TRACE(when);
        press(VK_RETURN);
        VantrelApp* details = in_front(PageKind::details);
        ASSERT_NE(details, nullptr) << "Enter opened no details";
        EXPECT_EQ(details->title(), title);
        choose_after_f10(*details, MenuKind::file, 3, [] {});
        ASSERT_TRUE(pump_until([&] { return window_of(PageKind::details) == nullptr; }));
        ASSERT_TRUE(
            pump_until([&] { return GetForegroundWindow() == window.window().hwnd() && GetFocus() != nullptr; }));
    };

    for (const std::initializer_list<WORD> chord : {std::initializer_list<WORD>{VK_APPS}, {VK_SHIFT, VK_F10}}) {
        out_of_view();
        press_with_input(chord);
        ASSERT_TRUE(pump_until([&] { return window.context_popup().is_visible(); })) << "no menu";
        EXPECT_TRUE(chosen_in_sight(window, chosen)) << chosen_in_sight(window, chosen).message();
        close_context_menu(window);
    }
    out_of_view();
    enter_opens_the_chosen_details("right after a reorder");

    // A details window open while the rows reorder behind it.
    press(VK_RETURN);
    VantrelApp* details = in_front(PageKind::details);
    ASSERT_NE(details, nullptr);
    out_of_view();
    out_of_view();
    choose_after_f10(*details, MenuKind::file, 3, [] {});
    ASSERT_TRUE(pump_until([&] { return window_of(PageKind::details) == nullptr; }));
    ASSERT_TRUE(pump_until([&] { return GetForegroundWindow() == window.window().hwnd() && GetFocus() != nullptr; }));
    enter_opens_the_chosen_details("after a details window closed");

    // The Columns dialog cancelled, then saved, each while the rows reorder behind it.
    for (const UINT answer : {VK_ESCAPE, VK_RETURN}) {
        testing::ModalScript script;
        bool answered = false;
        answer_next_dialog(script, {answer}, answered, [&] { reorder(chosen); });
        choose_after_f10(window, MenuKind::view, 0, [] {});
        ASSERT_TRUE(pump_until([&] { return answered; }));
        ASSERT_TRUE(pump_until([&] { return application_.windows().back() == &window.window(); }));
        ASSERT_TRUE(pump_until([&] { return GetFocus() == window.window().hwnd(); }));
        enter_opens_the_chosen_details(answer == VK_ESCAPE ? "after the dialog was cancelled" : "after Save");
    }
}

// The processes tree: the process chosen by keys keeps the keyboard when the tree reorders
// while the menu bar holds the focus, and Windows > Process modules opens that process.
TEST_F(KeyboardTourTest, TheProcessChosenByKeysKeepsTheFocusWhenTheTreeReordersUnderTheMenuBar) {
    open();
    VantrelApp* processes = processes_with_a_focused_item();
    ASSERT_NE(processes, nullptr);
    live_held_->store(true);
    win32_ui::modern::LazyTreeView& tree = *processes->tree_view();
    const auto focused_node = [&] { return KeyboardTourTest::focused_node(*processes); };
    press(VK_DOWN);
    press(VK_DOWN);
    const std::uint64_t chosen = focused_node();
    ASSERT_NE(chosen, 0u);
    const View* const had_it = focused_view(*processes);
    const client::ProcessTreeRow process = *processes->tree_model()->node_for(chosen);

    // F10; the chosen process takes a name that moves it to the other end of its siblings.
    press(VK_F10);
    ASSERT_TRUE(pump_until([&] { return focused_view(*processes) == processes->menu_buttons().front(); }));
    const bool first = !processes->tree_model()->previous_sibling(chosen).has_value();
    runtime::MonitorSnapshot snapshot = main().snapshot();
    auto renamed = std::make_shared<std::vector<client::ProcessDescriptorRecord>>(*snapshot.processes);
    for (client::ProcessDescriptorRecord& record : *renamed) {
        if (record.processId == process.process_id && record.creationTime100ns == process.creation_time_100ns) {
            record.imagePath = std::string(first ? "C:\\Renamed\\zzzz " : "C:\\Renamed\\0000 ") +
                               std::string(client::file_name_of(record.imagePath));
        }
    }
    snapshot.processes = std::move(renamed);
    main().apply_snapshot(snapshot);
    ASSERT_TRUE(pump_until([&] {
        const auto* item = dynamic_cast<const win32_ui::modern::detail::TreeItemView*>(had_it);
        return item->node() != chosen || item->layout_params().visibility != win32_ui::layout::Visibility::visible;
    })) << "the reordered tree still shows the process in the view that had the focus";
    press(VK_ESCAPE);
    EXPECT_TRUE(pump_until([&] { return focused_node() == chosen; })) << "the focus came back to another process";
    EXPECT_EQ(tree.current_node(), chosen);
    EXPECT_TRUE(ring_in_picture(*processes, *focused_view(*processes), L"keyboard-30-process-after-reorder.png"));

    PostMessageW(processes->window().hwnd(), wm_app_command, cmd_page + static_cast<std::uint32_t>(PageKind::modules),
                 0);
    VantrelApp* modules = in_front(PageKind::modules);
    ASSERT_NE(modules, nullptr);
    EXPECT_NE(modules->title().find(L"PID " + std::to_wstring(process.process_id)), std::wstring::npos)
        << std::string(modules->title().begin(), modules->title().end());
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
