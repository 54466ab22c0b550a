#include "win32_ui/modern/paint_context.h"

#include <cmath>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/modern/recording_canvas.h"
#include "win32_ui/graphics/canvas.h"
#include "win32_ui/graphics/fake_system_theme.h"
#include "win32_ui/modern/view_group.h"

namespace win32_ui::modern {
namespace {

using ui::graphics::CanvasRect;
using ui::graphics::Color;
using ui::graphics::PaletteColor;
using ui::graphics::Rect;
using ui::graphics::RenderPalette;
using ui::graphics::Transform;
using vantrel::testing::CanvasCall;
using vantrel::testing::CanvasOp;
using vantrel::testing::RecordingCanvas;

constexpr float nan = std::numeric_limits<float>::quiet_NaN();

RenderPalette palette(bool dark, bool high_contrast = false) {
    const ui::graphics::FakeSystemTheme system;
    RenderPalette render =
        ui::graphics::make_render_palette(dark ? ui::graphics::dark_palette(ui::graphics::default_accent)
                                               : ui::graphics::light_palette(ui::graphics::default_accent),
                                          system);
    render.high_contrast = high_contrast;
    return render;
}

// Fills its bounds with one palette colour in its background slot.
class Swatch : public View {
public:
    explicit Swatch(PaletteColor color, Rect bounds = {}) : color_(color) { arrange(bounds, {}); }

protected:
    void draw_background(PaintContext& context) override {
        context.canvas().fill_rect(context.bounds_rect(), context.color(color_));
    }

private:
    PaletteColor color_;
};

class SwatchGroup : public ViewGroup {
public:
    explicit SwatchGroup(Rect bounds) { arrange(bounds, {}); }
    Swatch* add(PaletteColor color, Rect bounds) {
        return static_cast<Swatch*>(add_child(std::make_unique<Swatch>(color, bounds)));
    }
};

class PaintContextTest : public ::testing::Test {
protected:
    PaintContext context(float scale = 1, std::optional<Rect> dirty = std::nullopt, float scroll = 0) {
        return PaintContext(canvas, light, scale, scroll, nullptr, nullptr, nullptr, true, false, false, dirty);
    }

    // The colours of the fill_rect calls, in drawing order.
    std::vector<Color> fills() const {
        std::vector<Color> colors;
        for (const CanvasCall& call : canvas.calls_of(CanvasOp::fill_rect)) {
            colors.push_back(call.color);
        }
        return colors;
    }
    Color color(PaletteColor slot) const { return light.color(slot); }

    RecordingCanvas canvas;
    RenderPalette light = palette(false);
};

TEST_F(PaintContextTest, KeepsOnlyAFiniteNonEmptyDirtyRectangle) {
    struct Case {
        std::optional<Rect> dirty;
        float scale;
        float scroll;
        std::optional<CanvasRect> kept;
    };
    const Case cases[] = {
        {std::nullopt, 1, 0, std::nullopt},
        {Rect{0, 0, 0, 10}, 1, 0, std::nullopt},
        {Rect{nan, 0, 10, 10}, 1, 0, std::nullopt},
        {Rect{0, 0, 10, -1}, 1, 0, std::nullopt},
        {Rect{0, 0, 10, 10}, 1, 0, CanvasRect{0, 0, 10, 10}},
        {Rect{10, 10, 20, 20}, 2, 5, CanvasRect{20, 10, 60, 50}},
    };
    for (const Case& test : cases) {
        const PaintContext made = context(test.scale, test.dirty, test.scroll);
        EXPECT_EQ(made.dirty(), test.kept);
    }
}

TEST_F(PaintContextTest, ScaleBelowTheSmallestOrNaNBecomesTheSmallest) {
    EXPECT_EQ(context(0).scale(), 0.0001f);
    EXPECT_EQ(context(nan).scale(), 0.0001f);
    EXPECT_EQ(context(1.5f).scaled(10), 15.0f);
}

TEST_F(PaintContextTest, BoundsRectIsZeroBeforeEnterAndScrolledAndScaledAfter) {
    PaintContext made = context(2, std::nullopt, 5);
    EXPECT_EQ(made.bounds_rect(), CanvasRect{});
    Swatch view(PaletteColor::accent, {10, 20, 30, 40});
    view.set_padding({1, 2, 3, 4});
    view.arrange({10, 20, 30, 40}, {});
    const PaintSave saved = made.enter(view);
    EXPECT_EQ(made.bounds_rect(), (CanvasRect{20, 30, 80, 110}));
    EXPECT_EQ(made.content_rect(), (CanvasRect{22, 34, 74, 102}));
    made.leave(saved);
    EXPECT_EQ(made.current(), nullptr);
}

TEST_F(PaintContextTest, EnterMultipliesAndClampsTheOpacity) {
    struct Case {
        float outer;
        float inner;
        float expected;
    };
    for (const Case& test : {Case{1, 2, 1}, Case{0.5f, 0.5f, 0.25f}, Case{1, nan, 1}, Case{0.5f, -1, 0}}) {
        PaintContext made = context();
        View outer;
        outer.set_opacity(test.outer);
        View inner;
        inner.set_opacity(test.inner);
        made.enter(outer);
        made.enter(inner);
        EXPECT_EQ(made.opacity(), test.expected);
        EXPECT_EQ(canvas.calls().back().op, CanvasOp::set_opacity);
        EXPECT_EQ(canvas.calls().back().opacity, test.expected);
    }
}

TEST_F(PaintContextTest, EnterComposesTheRenderTransformScaledAboutThePivot) {
    PaintContext made = context(2);
    View moved;
    moved.arrange({0, 0, 10, 10}, {});
    moved.set_transform(Transform::translation(10, 0));
    View scaled;
    scaled.arrange({10, 10, 20, 20}, {});
    scaled.set_transform(Transform::scale(2, 2));  // about its centre (20, 20), (40, 40) on the canvas

    const PaintSave first = made.enter(moved);
    EXPECT_EQ(made.transform(), Transform::translation(20, 0));
    made.enter(scaled);
    EXPECT_EQ(made.transform(), (Transform{2, 0, 0, 2, -20, -40}));
    EXPECT_EQ(canvas.calls_of(CanvasOp::set_transform).back().transform, made.transform());
    made.leave(first);
    EXPECT_EQ(made.transform(), Transform::identity());
}

// A view that clips to its bounds draws nothing beyond them: it is culled by its bounds alone,
// so the rows below a table's header are left out of a frame of the header.
TEST_F(PaintContextTest, DirtyRectangleCullsByStrictOverlapOfTheGrownBounds) {
    const PaintContext made = context(1, Rect{100, 0, 50, 50});
    struct Case {
        Rect bounds;
        bool clips;
        bool intersects;
    };
    const Case cases[] = {
        {{0, 0, 96, 10}, false, false},     // grown right edge 100 touches the dirty left edge
        {{0, 0, 96.5f, 10}, false, true},   // overlaps by half a pixel
        {{154, 0, 10, 10}, false, false},   // grown left edge 150 touches the dirty right edge
        {{120, 54, 10, 10}, false, false},  // grown top edge 50 touches the dirty bottom edge
        {{120, 20, 10, 10}, false, true},   {{120, 52, 10, 10}, false, true},  // within the slack
        {{120, 52, 10, 10}, true, false},  // within the slack, but clipped to its bounds
        {{120, 50, 10, 10}, true, false},  // clipped, its top edge touches the dirty bottom edge
        {{120, 49.5f, 10, 10}, true, true},
    };
    for (const Case& test : cases) {
        View view;
        view.set_clip_to_bounds(test.clips);
        view.arrange(test.bounds, {});
        EXPECT_EQ(made.intersects_dirty(view), test.intersects) << test.bounds.x << ", " << test.bounds.y;
    }
    EXPECT_TRUE(context().intersects_dirty(View{}));  // without a dirty rectangle everything paints
}

TEST_F(PaintContextTest, RotatedViewIsCulledByTheBoxOfItsMappedCorners) {
    const PaintContext made = context(1, Rect{28, 0, 10, 10});
    View view;
    view.arrange({0, 0, 20, 20}, {});
    EXPECT_FALSE(made.intersects_dirty(view));  // grown, it ends at 24
    view.set_transform(Transform::rotation(45, {0, 0}));
    EXPECT_TRUE(made.intersects_dirty(view));  // its corners now reach about 29.8
}

// The ring stands out from every background it is drawn on, by at least 3:1, in both themes
// and whatever the accent: the default blue, a pale yellow, a dark navy, a middle grey.
TEST_F(PaintContextTest, TheFocusRingStandsOutFromEveryBackgroundInBothThemes) {
    for (const std::uint32_t accent : {ui::graphics::default_accent, 0x0080FFFFu, 0x00401000u, 0x00808080u}) {
        for (const bool dark : {false, true}) {
            SCOPED_TRACE(std::to_string(accent) + (dark ? " dark" : " light"));
            const ui::graphics::FakeSystemTheme system;
            const RenderPalette used = ui::graphics::make_render_palette(
                dark ? ui::graphics::dark_palette(accent) : ui::graphics::light_palette(accent), system);
            const PaintContext made(canvas, used, 1, 0, nullptr, nullptr, nullptr, true, true, false, std::nullopt);
            for (const PaletteColor background :
                 {PaletteColor::window, PaletteColor::surface, PaletteColor::surface_hover,
                  PaletteColor::surface_pressed, PaletteColor::accent_subtle}) {
                EXPECT_GE(ui::graphics::contrast_ratio(made.focus_ring_color(), used.color(background)), 3.0)
                    << "on slot " << static_cast<int>(background);
            }
            EXPECT_GE(made.focus_ring_width(), 2.0f);
        }
    }
}

TEST_F(PaintContextTest, FocusRingColourAndWidth) {
    struct Case {
        bool dark;
        bool high_contrast;
        float scale;
        Color color;
        float width;
    };
    const Case cases[] = {
        // The accent itself in the light palette; moved a quarter towards the text in the dark.
        {false, false, 1.5f, {0, 120, 215}, 3.0f},
        {true, false, 1.5f, {60, 151, 223}, 3.0f},
        {false, true, 1.5f, palette(false).color(PaletteColor::focus), 3.0f},
        {false, false, 1.0f, {0, 120, 215}, 2.0f},
        // Never thinner than a pixel, which a renderer without anti-aliasing may miss.
        {false, true, 0.25f, palette(false).color(PaletteColor::focus), 1.0f},
    };
    for (const Case& test : cases) {
        const RenderPalette used = palette(test.dark, test.high_contrast);
        const PaintContext made(canvas, used, test.scale, 0, nullptr, nullptr, nullptr, true, true, false,
                                std::nullopt);
        EXPECT_EQ(made.focus_ring_color(), test.color);
        EXPECT_EQ(made.focus_ring_width(), test.width);
    }
}

TEST_F(PaintContextTest, ButtonColoursByVariantStateAndSelection) {
    using enum PaletteColor;
    struct Case {
        ButtonVariant variant;
        InteractionState state;
        bool selected;
        bool dark_high_contrast;
        PaletteColor fill;
        PaletteColor border;
        PaletteColor text;
    };
    const Case cases[] = {
        {ButtonVariant::accent, InteractionState::disabled, true, false, surface_pressed, border, text_disabled},
        {ButtonVariant::standard, InteractionState::hovered, false, true, accent, accent, on_accent},
        {ButtonVariant::toggle, InteractionState::pressed, false, true, accent, accent, on_accent},
        {ButtonVariant::accent, InteractionState::hovered, false, true, accent_hover, accent_hover, on_accent},
        {ButtonVariant::accent, InteractionState::rest, false, false, accent, accent, on_accent},
        {ButtonVariant::accent, InteractionState::pressed, false, false, accent_pressed, accent_pressed, on_accent},
        {ButtonVariant::danger, InteractionState::hovered, false, false, danger_hover, danger_hover, on_danger},
        {ButtonVariant::danger, InteractionState::pressed, false, false, danger_pressed, danger_pressed, on_danger},
        {ButtonVariant::toggle, InteractionState::pressed, true, false, accent_pressed, accent, on_accent},
        {ButtonVariant::toggle, InteractionState::hovered, true, false, accent_subtle, accent, text},
        {ButtonVariant::toggle, InteractionState::hovered, false, false, surface_hover, border, text},
        {ButtonVariant::standard, InteractionState::rest, true, false, surface, accent, text},
        {ButtonVariant::standard, InteractionState::pressed, false, false, surface_pressed, border, text},
        {static_cast<ButtonVariant>(7), InteractionState::hovered, false, true, accent, accent, on_accent},
    };
    for (const Case& test : cases) {
        const RenderPalette used = palette(test.dark_high_contrast, test.dark_high_contrast);
        const PaintContext made(canvas, used, 1, 0, nullptr, nullptr, nullptr, true, false, false, std::nullopt);
        const ButtonColors colors = made.button_colors(test.variant, test.state, test.selected);
        SCOPED_TRACE(static_cast<int>(&test - cases));
        EXPECT_EQ(colors.fill, used.color(test.fill));
        EXPECT_EQ(colors.border, used.color(test.border));
        EXPECT_EQ(colors.text, used.color(test.text));
    }
}

TEST_F(PaintContextTest, InteractionTestsTakeTheHostsViewsAndTheViewsOwnFlags) {
    View hovered;
    View focused;
    View flagged;
    flagged.set_pressed(true);
    flagged.set_focus_visible(true);
    const PaintContext made(canvas, light, 1, 0, &hovered, &hovered, &focused, true, true, false, std::nullopt);
    EXPECT_TRUE(made.is_hovered(hovered));
    EXPECT_TRUE(made.is_pressed(hovered));
    EXPECT_TRUE(made.is_pressed(flagged));
    EXPECT_FALSE(made.is_pressed(focused));
    EXPECT_TRUE(made.shows_focus_ring(focused));
    EXPECT_TRUE(made.shows_focus_ring(flagged));
    EXPECT_FALSE(made.shows_focus_ring(hovered));

    const PaintContext pointer_focus(canvas, light, 1, 0, nullptr, nullptr, &focused, true, false, false, std::nullopt);
    EXPECT_TRUE(pointer_focus.is_focused(focused));
    EXPECT_FALSE(pointer_focus.shows_focus_ring(focused));
}

TEST_F(PaintContextTest, TokenOverridesComeFromTheCurrentViewsScopes) {
    PaintContext made = context();
    EXPECT_EQ(made.token_color(5, {9, 9, 9}), (Color{9, 9, 9}));
    ViewGroup parent;
    View* child = parent.add_child(std::make_unique<View>());
    made.enter(*child);
    EXPECT_EQ(made.token_color(5, {9, 9, 9}), (Color{9, 9, 9}));
    auto scope = std::make_shared<ui::graphics::StyleScope>();
    scope->set_color(5, {1, 1, 1}).set_metric(6, 3);
    parent.set_style_scope(scope);
    EXPECT_EQ(made.token_color(5, {9, 9, 9}), (Color{1, 1, 1}));
    EXPECT_EQ(made.token_metric(6, 1), 3.0f);
    EXPECT_EQ(made.token_metric(7, 1), 1.0f);
}

TEST_F(PaintContextTest, TextHelpersFollowTheDirectionAndTheStyle) {
    const PaintContext right_to_left(canvas, light, 1, 0, nullptr, nullptr, nullptr, true, false, true, std::nullopt);
    EXPECT_EQ(right_to_left.with_direction({}).direction, ui::graphics::TextDirection::right_to_left);
    EXPECT_EQ(context().with_direction({}).direction, ui::graphics::TextDirection::left_to_right);
    EXPECT_EQ(context().font(4), 5u);
}

TEST_F(PaintContextTest, PaintSavesEntersDrawsAndRestoresEachViewInChildOrder) {
    SwatchGroup group({0, 0, 100, 100});
    group.add(PaletteColor::accent, {0, 0, 10, 10});
    group.add(PaletteColor::danger, {20, 0, 10, 10})->set_clip_to_bounds(true);
    PaintContext made = context();
    group.paint(made);

    EXPECT_EQ(canvas.ops(),
              (std::vector<CanvasOp>{CanvasOp::save, CanvasOp::set_transform, CanvasOp::set_opacity,  // group
                                     CanvasOp::save, CanvasOp::set_transform, CanvasOp::set_opacity,
                                     CanvasOp::fill_rect, CanvasOp::restore,  // accent
                                     CanvasOp::save, CanvasOp::set_transform, CanvasOp::set_opacity,
                                     CanvasOp::clip_rect, CanvasOp::fill_rect, CanvasOp::restore,  // danger
                                     CanvasOp::restore}));
    EXPECT_EQ(canvas.calls_of(CanvasOp::clip_rect).front().rect, (CanvasRect{20, 0, 30, 10}));
    EXPECT_EQ(made.current(), nullptr);
}

TEST_F(PaintContextTest, HiddenAndTransparentViewsAreNotPainted) {
    SwatchGroup group({0, 0, 100, 100});
    Swatch* hidden = group.add(PaletteColor::accent, {0, 0, 10, 10});
    layout::LayoutParams params;
    params.visibility = layout::Visibility::hidden;
    hidden->set_layout_params(params);
    hidden->arrange({0, 0, 10, 10}, {});
    group.add(PaletteColor::danger, {0, 0, 10, 10})->set_opacity(0);
    group.add(PaletteColor::text, {0, 0, 10, 10})->set_opacity(nan);  // paints at full opacity
    PaintContext made = context();
    group.paint(made);
    EXPECT_EQ(fills(), std::vector<Color>{color(PaletteColor::text)});
}

TEST_F(PaintContextTest, DirtyRectangleSkipsViewsAndClippingGroupsButEntersOpenGroups) {
    // An open group at the top left whose second child lies far outside it, in the dirty area.
    SwatchGroup open({0, 0, 10, 10});
    open.add(PaletteColor::accent, {0, 0, 10, 10});
    open.add(PaletteColor::danger, {200, 200, 10, 10});
    PaintContext made = context(1, Rect{190, 190, 30, 30});
    open.paint(made);
    EXPECT_EQ(fills(), std::vector<Color>{color(PaletteColor::danger)});

    canvas.clear_calls();
    open.set_clip_to_bounds(true);
    open.paint(made);
    EXPECT_TRUE(canvas.calls().empty());
}

}  // namespace
}  // namespace win32_ui::modern
