// vantrel_surface_demo: a list of 40 rows in a real 640 × 400 window, driven through the
// surface's messages step by step (focus, Tab, wheel, click, a failed Direct2D frame); after
// each step it writes the window as the screen shows it to DIR/<step>.png and prints what the
// surface holds, so a reviewer can look at what the surface draws and does.
#include <windows.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>

#include "base/com_apartment.h"
#include "support/graphics/window_capture.h"
#include "support/platform/row_list.h"
#include "support/platform/test_window.h"
#include "support/render_scene/png_writer.h"
#include "win32_ui/graphics/direct2d_fault_injection.h"
#include "win32_ui/graphics/palette.h"
#include "win32_ui/graphics/thread_graphics.h"
#include "win32_ui/platform/surface.h"
#include "win32_ui/platform/swallowed_exceptions.h"
#include "win32_ui/platform/view_root.h"

namespace vantrel::testing {
namespace {

using namespace win32_ui;

constexpr const wchar_t* usage = L"Usage: vantrel_surface_demo --out DIR\n";
constexpr int client_width = 640;
constexpr int client_height = 400;
constexpr std::size_t row_count = 40;
// What the window's pixels take to reach the screen after a paint under Wine.
constexpr std::chrono::milliseconds screen_delay{100};
// How long a step's frame may take before the demo gives up: a safety net far past what a
// machine loaded many times over takes, never a wait that a step relies on.
constexpr std::chrono::seconds frame_limit{60};

// Whether the last frame is the one a step waits for.
using FrameCheck = std::function<bool(const ui::graphics::FrameRenderResult& frame)>;

// The window, its surface and the rows; one step at a time on the calling (UI) thread.
class Demo {
public:
    explicit Demo(std::wstring folder)
        : folder_(std::move(folder)),
          window_(client_width, client_height, L"Vantrel surface demo"),
          list_(make_row_list(row_count)) {
        for (modern::Button* button : list_.buttons) {
            button->on_invoked([this, button] { invoked_ = std::wstring(button->text()); });
        }
        surface_.set_content(std::move(list_.content));
        if (!surface_.attach(window_.handle(), ui::graphics::light_palette(ui::graphics::default_accent))) {
            throw std::runtime_error("Cannot attach the surface to the window");
        }
    }

    // The window takes the keyboard focus: the surface gives it to the first row's button,
    // without a ring (the focus did not come from the keyboard).
    void focus_window() { SetFocus(window_.handle()); }

    void press_tab(int times) {
        for (int press = 0; press < times; ++press) {
            SendMessageW(window_.handle(), WM_KEYDOWN, VK_TAB, 1);
        }
    }

    // Wheel notches towards the user over the middle of the window.
    void wheel_down(int notches) {
        POINT middle{client_width / 2, client_height / 2};
        ClientToScreen(window_.handle(), &middle);
        SendMessageW(window_.handle(), WM_MOUSEWHEEL, MAKEWPARAM(0, static_cast<WORD>(-WHEEL_DELTA * notches)),
                     MAKELPARAM(middle.x, middle.y));
    }

    // Presses and releases the mouse on the button drawn nearest the middle of the window.
    void click_visible_button() {
        const float scroll = surface_.scroll_offset();
        for (modern::Button* button : list_.buttons) {
            const ui::graphics::Rect bounds = button->bounds_in_root();
            const float top = bounds.y - scroll;
            if (top < client_height / 2.0f) {
                continue;
            }
            const LPARAM at = MAKELPARAM(static_cast<int>(bounds.x + bounds.width / 2), static_cast<int>(top + 10));
            SendMessageW(window_.handle(), WM_MOUSEMOVE, 0, at);
            SendMessageW(window_.handle(), WM_LBUTTONDOWN, MK_LBUTTON, at);
            SendMessageW(window_.handle(), WM_LBUTTONUP, 0, at);
            return;
        }
        throw std::runtime_error("No button is drawn in the lower half of the window");
    }

    // The next Direct2D frame fails as a lost display device does; the surface draws it again
    // with GDI.
    void fail_next_direct2d_frame() {
        ui::graphics::inject_recreate_target(ui::graphics::Direct2dCall::end_draw);
        InvalidateRect(window_.handle(), nullptr, FALSE);
    }

    // The frame that shows what the step changed. Painted before any message runs, so that a
    // repaint a step leaves behind (Wine answers the mouse tracking late on a loaded machine)
    // cannot take its place; then messages run only until `drawn` holds for the last frame.
    ui::graphics::FrameRenderResult draw_step_frame(const FrameCheck& drawn) {
        UpdateWindow(window_.handle());
        if (!run_messages_until([&] { return drawn(surface_.last_frame()); }, frame_limit)) {
            throw std::runtime_error("The step's frame was not drawn");
        }
        return surface_.last_frame();
    }

    // Writes the picture and prints the step's line with its frame.
    void finish_step(const char* step, const ui::graphics::FrameRenderResult& frame) {
        std::this_thread::sleep_for(screen_delay);
        pump_messages();
        if (!frame.ok) {
            throw std::runtime_error("The frame was not drawn");
        }
        const std::wstring path =
            folder_ + L"\\" + std::wstring(step, step + std::char_traits<char>::length(step)) + L".png";
        const std::unique_ptr<DibSurface> picture = capture_client_area(window_.handle());
        if (FAILED(render_scene::write_opaque_png(path, *picture))) {
            throw std::runtime_error("Cannot write the picture");
        }
        std::printf("%s: scroll=%g focus=%ls backend=%s attempts=%u tooltip=%d", step,
                    static_cast<double>(surface_.scroll_offset()), focus_text().c_str(),
                    frame.backend == ui::graphics::CanvasBackend::direct2d ? "d2d" : "gdi", frame.attempts,
                    has_tooltip_control() ? 1 : 0);
        if (!invoked_.empty()) {
            std::printf(" invoked=%ls", invoked_.c_str());
            invoked_.clear();
        }
        std::printf("\n");
        std::fflush(stdout);
    }

private:
    std::wstring focus_text() {
        const auto* button = dynamic_cast<const modern::Button*>(surface_.view_root().focus_manager().focused());
        return button != nullptr ? std::wstring(button->text()) : L"none";
    }

    bool has_tooltip_control() const {
        const HWND tooltips = surface_.tooltip_window();
        wchar_t name[32]{};
        return tooltips != nullptr && IsWindow(tooltips) && GetClassNameW(tooltips, name, 32) > 0 &&
               std::wstring_view(name) == L"tooltips_class32";
    }

    std::wstring folder_;
    TestWindow window_;
    RowList list_;
    std::wstring invoked_;     // the text of the last button invoked
    modern::Surface surface_;  // goes first, before the window it is bound to
};

int run(int argc, wchar_t** argv) {
    if (argc != 3 || std::wstring_view(argv[1]) != L"--out") {
        std::fwprintf(stderr, L"%ls", usage);
        return 2;
    }
    const std::wstring folder = argv[2];
    CreateDirectoryW(folder.c_str(), nullptr);
    const ComApartment com;
    const ui::graphics::ThreadGraphicsScope graphics;  // released before COM
    const char* step = "setup";
    try {
        Demo demo(folder);
        const FrameCheck any_frame = [](const ui::graphics::FrameRenderResult&) { return true; };
        // The failed Direct2D attempt seen, and the same frame drawn with GDI.
        const FrameCheck drawn_again_with_gdi = [](const ui::graphics::FrameRenderResult& frame) {
            return frame.backend == ui::graphics::CanvasBackend::gdi && frame.attempts == 2;
        };
        const auto run_step = [&](const char* name, const FrameCheck& drawn, const std::function<void()>& action) {
            step = name;
            action();
            demo.finish_step(name, demo.draw_step_frame(drawn));
        };
        run_step("initial", any_frame, [&] { demo.focus_window(); });
        run_step("tab", any_frame, [&] { demo.press_tab(3); });
        run_step("wheel", any_frame, [&] { demo.wheel_down(2); });
        run_step("click", any_frame, [&] { demo.click_visible_button(); });
        run_step("gdi", drawn_again_with_gdi, [&] { demo.fail_next_direct2d_frame(); });
    } catch (const std::exception& error) {
        std::fprintf(stderr, "%s failed: %s\n", step, error.what());
        return 1;
    }
    if (platform::swallowed_exception_count() != 0) {
        std::fprintf(stderr, "A window procedure swallowed %llu exceptions\n",
                     static_cast<unsigned long long>(platform::swallowed_exception_count()));
        return 1;
    }
    return 0;
}

}  // namespace
}  // namespace vantrel::testing

int wmain(int argc, wchar_t** argv) {
    return vantrel::testing::run(argc, argv);
}
