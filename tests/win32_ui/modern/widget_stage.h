// A stage for widget tests: widgets placed at chosen rectangles on a fake host, laid out and
// painted onto a recording canvas with a chosen palette, direction and interaction state.
#pragma once

#include <memory>
#include <utility>

#include "support/modern/fake_view_host.h"
#include "support/modern/recording_canvas.h"
#include "win32_ui/graphics/fake_system_theme.h"
#include "win32_ui/graphics/palette.h"
#include "win32_ui/layout/layout_context.h"
#include "win32_ui/modern/overlay_panel.h"
#include "win32_ui/modern/paint_context.h"

namespace win32_ui::modern::testing {

inline ui::graphics::RenderPalette test_palette(bool dark = false, bool high_contrast = false) {
    const ui::graphics::FakeSystemTheme system;
    ui::graphics::RenderPalette palette =
        ui::graphics::make_render_palette(dark ? ui::graphics::dark_palette(ui::graphics::default_accent)
                                               : ui::graphics::light_palette(ui::graphics::default_accent),
                                          system);
    palette.high_contrast = high_contrast;
    return palette;
}

inline SemanticsActionRequest request_of(SemanticsActions action, double value = 0) {
    SemanticsActionRequest request;
    request.action = action;
    request.value = value;
    return request;
}

inline KeyEvent key_down(Key key, KeyModifiers modifiers = 0) {
    KeyEvent event;
    event.key = key;
    event.modifiers = modifiers;
    return event;
}

// What one paint pass sees besides the tree.
struct PaintOptions {
    bool dark = false;
    bool high_contrast = false;
    bool right_to_left = false;
    float scale = 1;
    const View* hovered = nullptr;
    const View* pressed = nullptr;
    const View* focused = nullptr;
    bool focus_visible = false;
};

// Owns a host whose root is an overlay of the stage's size; single thread.
class WidgetStage {
public:
    explicit WidgetStage(float width = 400, float height = 300) : width_(width), height_(height) {
        auto root = std::make_unique<OverlayPanel>();
        root_ = root.get();
        host.set_root(std::move(root));
    }

    // Places the view at the rectangle (DIPs) and lays the stage out.
    template <typename ViewType>
    ViewType* place(std::unique_ptr<ViewType> view, ui::graphics::Rect at) {
        layout::LayoutParams params = view->layout_params();
        params.margin = {at.x, at.y, 0, 0};
        params.fixed_width = at.width;
        params.fixed_height = at.height;
        params.horizontal_alignment = layout::Alignment::start;
        params.vertical_alignment = layout::Alignment::start;
        view->set_layout_params(params);
        ViewType* placed = static_cast<ViewType*>(root_->add_child(std::move(view)));
        layout();
        return placed;
    }

    void layout(bool right_to_left = false) {
        layout::LayoutContext context;
        context.flow_direction =
            right_to_left ? layout::FlowDirection::right_to_left : layout::FlowDirection::left_to_right;
        host.layout(width_, height_, context);
    }

    // Paints the whole tree and answers what was drawn.
    const vantrel::testing::RecordingCanvas& paint(const PaintOptions& options = {}) {
        palette_ = test_palette(options.dark, options.high_contrast);
        canvas_.clear_calls();
        PaintContext context(canvas_, palette_, options.scale, 0, options.hovered, options.pressed, options.focused,
                             true, options.focus_visible, options.right_to_left, std::nullopt);
        root_->paint(context);
        return canvas_;
    }

    ui::graphics::Color color(ui::graphics::PaletteColor slot) const { return palette_.color(slot); }

    vantrel::testing::FakeViewHost host;

private:
    float width_;
    float height_;
    OverlayPanel* root_ = nullptr;  // owned by the host
    ui::graphics::RenderPalette palette_ = test_palette();
    vantrel::testing::RecordingCanvas canvas_;
};

}  // namespace win32_ui::modern::testing
