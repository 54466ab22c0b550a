// Buttons: their measure, looks, glyphs, bitmap icons scaled once per size through WIC, badges
// and right-to-left placement.
#include "win32_ui/modern/button.h"

#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <vector>

#include <gtest/gtest.h>

#include "base/com_apartment.h"
#include "widget_stage.h"
#include "win32_ui/modern/widget_paint.h"

namespace win32_ui::modern {
namespace {

using testing::WidgetStage;
using ui::graphics::CanvasRect;
using ui::graphics::Image;
using ui::graphics::PaletteColor;
using ui::graphics::Size;
using ui::graphics::SizeConstraints;
using vantrel::testing::CanvasCall;
using vantrel::testing::CanvasOp;

constexpr float inf = std::numeric_limits<float>::infinity();
constexpr SizeConstraints unbounded{0, 0, inf, inf};

Image solid_image(std::uint32_t side, std::uint8_t shade) {
    const std::vector<std::uint8_t> pixels(std::size_t{side} * side * 4, shade);
    Image image;
    EXPECT_EQ(Image::from_pixels(side, side, side * 4, pixels, image), S_OK);
    return image;
}

// Every text measures 20 × 18 DIPs.
class TwentyWideMeasurer final : public layout::TextMeasurer {
public:
    std::optional<Size> measure(std::wstring_view, std::uint32_t) override { return Size{20, 18}; }
};

TEST(ButtonTest, MeasuresItsLabelWithRoomForTheIconAndTheBadge) {
    TwentyWideMeasurer measurer;
    layout::LayoutContext twenty;
    twenty.text_measurer = &measurer;
    const struct {
        const char* name;
        IconGlyph glyph;
        bool flat;
        bool image;
        Size expected;
    } cases[] = {
        {"solid with a glyph", IconGlyph::sun, false, false, {88, 44}},
        {"flat with a glyph", IconGlyph::sun, true, false, {72, 44}},
        {"flat with an image", IconGlyph::none, true, true, {72, 44}},
        {"plain", IconGlyph::none, false, false, {72, 44}},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        Button button(1, L"Label", test.glyph);
        button.set_flat(test.flat);
        if (test.image) {
            button.set_icons(solid_image(4, 255), {});
            button.set_icon_size(60);  // 20 + 60 + 20
            EXPECT_EQ(button.measure(unbounded, twenty), (Size{100, 44}));
            continue;
        }
        EXPECT_EQ(button.measure(unbounded, twenty), test.expected);
    }
    EXPECT_EQ(TextButton(1, L"OK").measure(unbounded, {}), (Size{72, 44}));
    EXPECT_EQ(Button(1, L"MW%MW%MW%").measure(unbounded, {}), (Size{103.5f + 32, 44}));
}

TEST(ButtonTest, ADescriptionWidensTheButtonToAtLeast192) {
    Button button(1, L"OK");
    button.set_description(L"New");
    EXPECT_EQ(button.measure(unbounded, {}), (Size{192, 44}));
    button.set_description(L"MW%MW%MW%MW%MW%");  // 172.5 × 0.84 = 144.9 in caption
    EXPECT_FLOAT_EQ(button.measure(unbounded, {}).width, 144.9f + 124);
}

TEST(ButtonTest, ADefaultButtonUsesAccentColoursAndAStandardOneAQuietBorder) {
    WidgetStage stage;
    auto* accent = stage.place(std::make_unique<Button>(1, L"Save", IconGlyph::folder), {0, 0, 120, 44});
    accent->set_default(true);
    auto* standard = stage.place(std::make_unique<Button>(2, L"Cancel"), {0, 50, 120, 44});
    (void)standard;
    const auto& canvas = stage.paint();
    const auto fills = canvas.calls_of(CanvasOp::fill_rounded_rect);
    const auto strokes = canvas.calls_of(CanvasOp::stroke_rounded_rect);
    ASSERT_EQ(fills.size(), 2u);
    EXPECT_EQ(fills[0].color, stage.color(PaletteColor::accent));
    EXPECT_EQ(strokes[0].color, stage.color(PaletteColor::accent));
    EXPECT_EQ(fills[1].color, stage.color(PaletteColor::surface));
    EXPECT_EQ(strokes.back().color,
              ui::graphics::mix(stage.color(PaletteColor::border), 185, stage.color(PaletteColor::surface)));
    EXPECT_EQ(strokes.back().rect, (CanvasRect{0.5f, 50.5f, 119.5f, 93.5f}));
    const auto texts = canvas.calls_of(CanvasOp::draw_text);
    EXPECT_EQ(texts[0].color, stage.color(PaletteColor::on_accent));
    EXPECT_EQ(texts[0].rect, (CanvasRect{50, 0, 120, 44}));  // beside the glyph
    EXPECT_EQ(texts[1].text_style.horizontal_alignment, ui::graphics::HorizontalAlignment::centre);
    // The folder glyph: 22 DIPs, 18 from the leading edge.
    const auto lines = canvas.calls_of(CanvasOp::draw_line);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines[0].color, stage.color(PaletteColor::on_accent));
    EXPECT_FLOAT_EQ(lines[0].value, 1.5f);
}

TEST(ButtonTest, AFlatButtonAtRestDrawsOnlyItsLabelAndHoveringFadesInItsChrome) {
    WidgetStage stage;
    auto* button = stage.place(std::make_unique<TextButton>(1, L"Details"), {0, 0, 100, 44});
    const auto& rest = stage.paint();
    EXPECT_EQ(rest.calls_of(CanvasOp::fill_rounded_rect).size(), 0u);
    EXPECT_EQ(rest.calls_of(CanvasOp::stroke_rounded_rect).size(), 0u);
    EXPECT_EQ(rest.calls_of(CanvasOp::draw_text).size(), 1u);

    const auto& hovered = stage.paint({.hovered = button});
    ASSERT_EQ(hovered.calls_of(CanvasOp::fill_rounded_rect).size(), 1u);
    EXPECT_EQ(hovered.calls_of(CanvasOp::fill_rounded_rect)[0].color, stage.color(PaletteColor::surface_hover));
    EXPECT_EQ(hovered.calls_of(CanvasOp::stroke_rounded_rect)[0].color,
              mix_color(stage.color(PaletteColor::window), stage.color(PaletteColor::border), 0.7f));

    const auto& dark = stage.paint({.dark = true, .hovered = button});
    EXPECT_EQ(dark.calls_of(CanvasOp::stroke_rounded_rect).size(), 0u);
    const auto& contrast = stage.paint({.high_contrast = true, .hovered = button});
    EXPECT_EQ(contrast.calls_of(CanvasOp::stroke_rounded_rect).size(), 0u);
}

TEST(ButtonTest, InvokingRunsEveryHandlerAndTheCommandIdTravelsWithTheEvent) {
    WidgetStage stage;
    auto* button = stage.place(std::make_unique<Button>(77, L"Go"), {0, 0, 100, 44});
    int runs = 0;
    button->on_invoked([&runs] { ++runs; }).on_invoked([&runs] { runs += 10; });
    std::uint32_t command = 0;
    stage.host.on_command([&command](Event& event) { command = event.command_id; });
    button->activate(InputOrigin::keyboard);
    EXPECT_EQ(runs, 11);
    EXPECT_EQ(command, 77u);  // the handlers left it unhandled, so the host's command handler saw it
    EXPECT_FALSE(button->command().has_value());
    EXPECT_EQ(button->semantics().role, SemanticsRole::button);
}

// Bitmap icons scale through WIC, which needs COM on the thread.
class ButtonIconTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(com.usable()); }

    static CanvasCall only_image(const vantrel::testing::RecordingCanvas& canvas) {
        const auto images = canvas.calls_of(CanvasOp::draw_image);
        EXPECT_EQ(images.size(), 1u);
        return images.empty() ? CanvasCall{} : images.front();
    }

    vantrel::ComApartment com;
    WidgetStage stage;
};

TEST_F(ButtonIconTest, ALargeIconIsScaledOnceAndTheCopyReusedUntilTheSizeChanges) {
    const Image source = solid_image(64, 200);
    auto* button = stage.place(std::make_unique<Button>(1, L"Open"), {10, 6, 200, 44});
    button->set_icons(source, {});

    const CanvasCall first = only_image(stage.paint());
    ASSERT_NE(first.image, nullptr);
    EXPECT_EQ(first.image->width(), 32u);
    EXPECT_EQ(first.image->height(), 32u);
    EXPECT_EQ(first.rect, (CanvasRect{28, 12, 60, 44}));  // 18 in, centred
    const std::uint8_t* scaled_pixels = first.image->pixels().data();

    const CanvasCall second = only_image(stage.paint());
    EXPECT_EQ(second.image, first.image);
    EXPECT_EQ(second.image->pixels().data(), scaled_pixels);

    const CanvasCall doubled = only_image(stage.paint({.scale = 1.5f}));
    EXPECT_EQ(doubled.image->width(), 48u);
}

TEST_F(ButtonIconTest, ASmallIconIsDrawnFromItsSourceWithoutACopy) {
    const Image source = solid_image(16, 200);
    auto* button = stage.place(std::make_unique<Button>(1, L"Open"), {0, 0, 200, 44});
    button->set_icons(source, {});
    const CanvasCall drawn = only_image(stage.paint());
    EXPECT_EQ(drawn.image->pixels().data(), source.pixels().data());
    EXPECT_EQ(drawn.rect, (CanvasRect{18, 6, 50, 38}));
}

TEST_F(ButtonIconTest, TheDarkThemeDrawsTheDarkIconFromItsOwnCache) {
    const Image light = solid_image(64, 200);
    const Image dark = solid_image(64, 40);
    auto* button = stage.place(std::make_unique<Button>(1, L"Open"), {0, 0, 200, 44});
    button->set_icons(light, dark);
    const CanvasCall on_light = only_image(stage.paint());
    const CanvasCall on_dark = only_image(stage.paint({.dark = true}));
    EXPECT_NE(on_light.image, on_dark.image);
    EXPECT_EQ(on_dark.image->pixels()[0], 40);
    EXPECT_EQ(only_image(stage.paint()).image, on_light.image);
}

TEST(ButtonLayoutTest, ABadgeShowsOnlyOnWideButtonsAndRightToLeftMirrorsIconAndBadge) {
    WidgetStage stage;
    auto* wide = stage.place(std::make_unique<Button>(1, L"Updates", IconGlyph::sun), {0, 0, 240, 44});
    wide->set_description(L"3 new");
    auto* narrow = stage.place(std::make_unique<Button>(2, L"Updates"), {0, 60, 180, 44});
    narrow->set_description(L"3 new");

    const auto texts = stage.paint().calls_of(CanvasOp::draw_text);
    ASSERT_EQ(texts.size(), 3u);  // the wide badge, the wide label, the narrow label
    EXPECT_EQ(texts[0].text, L"3 new");
    EXPECT_EQ(texts[0].rect, (CanvasRect{142, 7, 230, 37}));
    EXPECT_EQ(texts[1].rect, (CanvasRect{50, 0, 128, 44}));

    const auto& mirrored = stage.paint({.right_to_left = true});
    const auto rtl_texts = mirrored.calls_of(CanvasOp::draw_text);
    EXPECT_EQ(rtl_texts[0].rect, (CanvasRect{10, 7, 98, 37}));
    EXPECT_EQ(rtl_texts[1].rect, (CanvasRect{112, 0, 190, 44}));
    // The sun's circle sits 18 DIPs in from the right edge.
    const auto circles = mirrored.calls_of(CanvasOp::stroke_ellipse);
    ASSERT_EQ(circles.size(), 1u);
    EXPECT_FLOAT_EQ((circles[0].rect.left + circles[0].rect.right) / 2, 240 - 18 - 11);
}

TEST(ButtonLayoutTest, TheFocusRingIsInsetInTheContent) {
    WidgetStage stage;
    auto* button = stage.place(std::make_unique<Button>(1, L"Go"), {0, 0, 100, 44});
    const auto strokes =
        stage.paint({.focused = button, .focus_visible = true}).calls_of(CanvasOp::stroke_rounded_rect);
    ASSERT_EQ(strokes.size(), 2u);
    EXPECT_EQ(strokes[1].rect, (CanvasRect{3, 3, 97, 41}));
}

}  // namespace
}  // namespace win32_ui::modern
