// The cells: colours, icon and badge placement, scaled icons, semantics, and pictures of an
// application cell drawn through Direct2D in light, dark and right-to-left.
#include "Vantrel.App/cell_views.h"

#include <filesystem>
#include <memory>

#include <gtest/gtest.h>

#include "Vantrel.App/icon_loader.h"
#include "base/com_apartment.h"
#include "icon_fixtures.h"
#include "support/graphics/dib_surface.h"
#include "support/render_scene/png_writer.h"
#include "support/render_scene/surface_fonts.h"
#include "win32_ui/graphics/canvas_factory.h"
#include "win32_ui/modern/widget_stage.h"

namespace vantrel::ui {
namespace {

using vantrel::testing::CanvasOp;
using win32_ui::modern::TextStyle;
using win32_ui::modern::testing::PaintOptions;
using win32_ui::modern::testing::WidgetStage;
using win32_ui::ui::graphics::Image;
using win32_ui::ui::graphics::PaletteColor;

TEST(CellViewsTest, KindColoursFollowTheTableAndUnknownKindsAreBlack) {
    EXPECT_EQ(semantic_color(SemanticKind::failed, false), (Color{180, 35, 24}));
    EXPECT_EQ(semantic_color(SemanticKind::failed, true), (Color{242, 112, 112}));
    EXPECT_EQ(semantic_color(SemanticKind::upload_rate, false), semantic_color(SemanticKind::private_network, false));
    EXPECT_EQ(semantic_color(SemanticKind::udp, true), semantic_color(SemanticKind::multicast, true));
    EXPECT_EQ(semantic_color(static_cast<SemanticKind>(16), false), (Color{0, 0, 0}));
}

TEST(CellViewsTest, SelectedRowDrawsEveryKindInTheTextColour) {
    WidgetStage stage(300, 40);
    auto row = std::make_unique<win32_ui::modern::OverlayPanel>();
    auto* text = static_cast<SemanticText*>(
        row->add_child(std::make_unique<SemanticText>(L"Failed", SemanticKind::failed, TextStyle::body)));
    auto* placed = stage.place(std::move(row), {0, 0, 300, 40});
    EXPECT_EQ(stage.paint().calls_of(CanvasOp::draw_text).at(0).text_style.color, (Color{180, 35, 24}));
    placed->set_selected(true);
    EXPECT_EQ(stage.paint().calls_of(CanvasOp::draw_text).at(0).text_style.color, stage.color(PaletteColor::text));
    placed->set_selected(false);
    text->set_kind(static_cast<SemanticKind>(99));
    EXPECT_EQ(stage.paint().calls_of(CanvasOp::draw_text).at(0).text_style.color, (Color{0, 0, 0}));
    text->set_enabled(false);
    EXPECT_EQ(stage.paint().calls_of(CanvasOp::draw_text).at(0).text_style.color,
              stage.color(PaletteColor::text_disabled));
}

ApplicationCell* place_cell(WidgetStage& stage, float width) {
    auto* cell = stage.place(std::make_unique<ApplicationCell>(), {0, 0, width, 32});
    cell->set_plain_text(L"Browser");
    cell->set_icon(testing::solid_image(32, {0, 120, 215}));
    cell->set_badge(NetworkBlockState::blocked, L"Blocked");
    return cell;
}

TEST(CellViewsTest, IconLeadsBadgeTrailsAndRightToLeftMirrorsThem) {
    WidgetStage stage(400, 32);
    place_cell(stage, 400);
    const auto& ltr = stage.paint();
    const auto image = ltr.calls_of(CanvasOp::draw_image).at(0).rect;
    const auto badge = ltr.calls_of(CanvasOp::fill_rounded_rect).at(0);
    const auto name = ltr.calls_of(CanvasOp::draw_text).at(1);  // after the badge's text
    EXPECT_EQ(image.left, 0);
    EXPECT_EQ(image.right, 24);
    EXPECT_EQ(badge.rect.right, 400);
    EXPECT_EQ(badge.rect.left, 326);  // 74 DIPs for "Blocked"
    EXPECT_EQ(badge.color, badge_fill_color(NetworkBlockState::blocked, false));
    EXPECT_EQ(name.text, L"Browser");
    EXPECT_EQ(name.rect.left, 32);
    EXPECT_EQ(name.rect.right, 318);

    const auto& rtl = stage.paint({.right_to_left = true});
    EXPECT_EQ(rtl.calls_of(CanvasOp::draw_image).at(0).rect.right, 400);
    EXPECT_EQ(rtl.calls_of(CanvasOp::fill_rounded_rect).at(0).rect.left, 0);
    const auto rtl_name = rtl.calls_of(CanvasOp::draw_text).at(1).rect;
    EXPECT_EQ(rtl_name.left, 82);
    EXPECT_EQ(rtl_name.right, 368);
}

TEST(CellViewsTest, NarrowCellShowsNoBadge) {
    WidgetStage stage(400, 32);
    place_cell(stage, 156);  // 124 DIPs after the icon
    EXPECT_TRUE(stage.paint().calls_of(CanvasOp::fill_rounded_rect).empty());
}

TEST(CellViewsTest, IconShrinksOncePerSizeAndGrowsWithoutACopy) {
    const vantrel::ComApartment com;  // scaling goes through WIC
    WidgetStage stage(400, 40);
    ApplicationCell* cell = place_cell(stage, 400);
    const Image icon = cell->icon();
    stage.paint({.scale = 1.5f});
    EXPECT_EQ(cell->scaled_size(), 36);
    const auto drawn = stage.paint({.scale = 1.5f}).calls_of(CanvasOp::draw_image).at(0);
    EXPECT_EQ(drawn.rect.right - drawn.rect.left, 36);
    EXPECT_EQ(drawn.image->pixels().data(), icon.pixels().data()) << "drawn unscaled";

    stage.paint();
    EXPECT_EQ(cell->scaled_size(), 24);
    const Image* copy = stage.paint().calls_of(CanvasOp::draw_image).at(0).image;
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->width(), 24u);
    const std::uint8_t* copy_pixels = copy->pixels().data();
    cell->set_icon(icon);  // the same image keeps the copy
    EXPECT_EQ(stage.paint().calls_of(CanvasOp::draw_image).at(0).image->pixels().data(), copy_pixels);
    cell->set_icon(testing::solid_image(32, {1, 2, 3}));
    EXPECT_EQ(cell->scaled_size(), 0);
}

TEST(CellViewsTest, AccessibleNameReadsTheBadge) {
    WidgetStage stage(400, 32);
    ApplicationCell* cell = place_cell(stage, 400);
    EXPECT_EQ(cell->semantics().name, L"Browser \u00B7 Blocked");
    cell->set_badge(NetworkBlockState::none, L"");
    EXPECT_EQ(cell->semantics().name, L"Browser");
}

TEST(CellViewsTest, NetworkBadgeDrawsNothingWithoutStateOrText) {
    WidgetStage stage(200, 32);
    auto* badge = stage.place(std::make_unique<NetworkBadge>(), {0, 0, 132, 32});
    EXPECT_TRUE(stage.paint().calls_of(CanvasOp::fill_rounded_rect).empty());
    badge->set_state_and_text(NetworkBlockState::partial, L"Partially blocked");
    const auto& calls = stage.paint({.dark = true});
    ASSERT_EQ(calls.calls_of(CanvasOp::fill_rounded_rect).size(), 1u);
    EXPECT_EQ(calls.calls_of(CanvasOp::fill_rounded_rect)[0].rect.left, 4);
    EXPECT_EQ(calls.calls_of(CanvasOp::draw_text)[0].text_style.color,
              badge_stroke_color(NetworkBlockState::partial, true));
}

// Pictures to look at: an application cell with its icon and "Blocked" badge, drawn through
// Direct2D. They stay in the suite's folder as desktop-cell-*.png.
TEST(CellViewsTest, ApplicationCellPicturesInLightDarkAndRightToLeft) {
    const vantrel::ComApartment com;
    const render_scene::SurfaceFonts fonts;
    const struct {
        const wchar_t* file;
        bool dark;
        bool right_to_left;
    } pictures[] = {{L"desktop-cell-light.png", false, false},
                    {L"desktop-cell-dark.png", true, false},
                    {L"desktop-cell-rtl.png", false, true}};
    for (const auto& [file, dark, right_to_left] : pictures) {
        SCOPED_TRACE(std::filesystem::path(file).string());
        WidgetStage stage(360, 40);
        auto* cell = stage.place(std::make_unique<ApplicationCell>(), {0, 0, 360, 40});
        cell->set_plain_text(L"Contoso Browser");
        cell->set_icon(icon_to_bitmap(testing::half_transparent_icon().get()));
        cell->set_badge(NetworkBlockState::blocked, L"Blocked");
        stage.layout(right_to_left);
        const win32_ui::ui::graphics::RenderPalette palette = win32_ui::modern::testing::test_palette(dark);
        const vantrel::testing::DibSurface surface(360, 40, palette.color(PaletteColor::window));
        std::unique_ptr<win32_ui::ui::graphics::Canvas> canvas =
            win32_ui::ui::graphics::create_canvas(false, surface.dc(), surface.rect(), fonts.handles());
        ASSERT_NE(canvas, nullptr);
        ASSERT_EQ(canvas->backend_kind(), win32_ui::ui::graphics::CanvasBackend::direct2d);
        canvas->clear(palette.color(PaletteColor::window));
        win32_ui::modern::PaintContext context(*canvas, palette, 1.0f, 0.0f, nullptr, nullptr, nullptr, false, false,
                                               right_to_left, std::nullopt);
        stage.host.root()->paint(context);
        ASSERT_TRUE(canvas->finish());
        canvas.reset();
        ASSERT_EQ(render_scene::write_opaque_png(file, surface), S_OK);

        // The badge's outline colour reaches the picture where the badge stands.
        const Color outline = badge_stroke_color(NetworkBlockState::blocked, dark);
        const std::uint32_t wanted =
            (std::uint32_t{outline.red} << 16) | (std::uint32_t{outline.green} << 8) | outline.blue;
        bool found = false;
        const std::span<const std::uint32_t> pixels = surface.pixels();
        const int from = right_to_left ? 0 : 360 - 74;
        for (int y = 0; y < 40 && !found; ++y) {
            for (int x = from; x < from + 74 && !found; ++x) {
                found = (pixels[static_cast<std::size_t>(y * 360 + x)] & 0xFFFFFF) == wanted;
            }
        }
        EXPECT_TRUE(found);
    }
}

}  // namespace
}  // namespace vantrel::ui
