// The grid panel, laid out at 96 and 144 DPI (the same DIPs at both): fixed, auto and star
// tracks, spans, overflow and spare room, in columns and in rows.
#include "win32_ui/modern/grid_panel.h"

#include <limits>
#include <memory>
#include <stdexcept>
#include <vector>

#include <gtest/gtest.h>

#include "support/modern/fake_view_host.h"
#include "support/modern/sized_view.h"

namespace win32_ui::modern {
namespace {

using layout::GridTrack;
using ui::graphics::Rect;
using ui::graphics::Size;
using ui::graphics::SizeConstraints;
using vantrel::testing::SizedView;

constexpr float inf = std::numeric_limits<float>::infinity();
constexpr std::uint32_t dpis[] = {96, 144};

// Lays out one grid with one child per track along the axis under test, and reads back where
// each child went: as columns the tracks run along x, as rows along y.
class GridAxisTest : public ::testing::TestWithParam<bool> {
protected:
    bool as_columns() const { return GetParam(); }

    // The (start, length) of each child along the axis, with `room` DIPs on that axis and a
    // child content of `needs` along it.
    std::vector<std::pair<float, float>> layout(const std::vector<GridTrack>& tracks, float gap, float room,
                                                const std::vector<float>& needs = {}) {
        std::vector<std::pair<float, float>> placed;
        for (const std::uint32_t dpi : dpis) {
            const layout::LayoutContext context{dpi};
            GridPanel grid(as_columns() ? tracks : std::vector<GridTrack>{},
                           as_columns() ? std::vector<GridTrack>{} : tracks, as_columns() ? gap : 0,
                           as_columns() ? 0 : gap);
            std::vector<SizedView*> children;
            for (std::size_t track = 0; track < tracks.size(); ++track) {
                const float need = track < needs.size() ? needs[track] : 0.0f;
                auto child = std::make_unique<SizedView>(as_columns() ? Size{need, 10} : Size{10, need});
                children.push_back(static_cast<SizedView*>(
                    grid.add_child(std::move(child), as_columns() ? GridCell{track, 0} : GridCell{0, track})));
            }
            const Rect area = as_columns() ? Rect{0, 0, room, 50} : Rect{0, 0, 50, room};
            grid.measure({0, 0, area.width, area.height}, context);
            grid.arrange(area, context);
            std::vector<std::pair<float, float>> at_dpi;
            for (const SizedView* child : children) {
                const Rect& box = child->bounds();
                at_dpi.emplace_back(as_columns() ? box.x : box.y, as_columns() ? box.width : box.height);
            }
            EXPECT_TRUE(placed.empty() || placed == at_dpi) << "differs at " << dpi << " DPI";
            placed = at_dpi;
        }
        return placed;
    }
};

using Placement = std::vector<std::pair<float, float>>;

TEST_P(GridAxisTest, StarTracksShareTheRoomLeftByTheFixedOnesByWeight) {
    EXPECT_EQ(layout({GridTrack::fixed(100), GridTrack::star(1), GridTrack::star(3)}, 10, 520),
              (Placement{{0, 100}, {110, 100}, {220, 300}}));
}

TEST_P(GridAxisTest, AutoTrackTakesItsContentAndTheStarTheRest) {
    EXPECT_EQ(layout({GridTrack::auto_sized(), GridTrack::star(1)}, 0, 300, {80, 0}), (Placement{{0, 80}, {80, 220}}));
}

TEST_P(GridAxisTest, OverflowIsTakenFromFixedTracksEvenlyDownToTheirMinimums) {
    EXPECT_EQ(layout({GridTrack::fixed(200), GridTrack::fixed(200)}, 0, 300), (Placement{{0, 150}, {150, 150}}));
    EXPECT_EQ(layout({GridTrack::fixed(200, 180), GridTrack::fixed(200)}, 0, 300), (Placement{{0, 180}, {180, 120}}));
}

TEST_P(GridAxisTest, OverflowKeepsStarTracksAtTheirMinimumAndCutsAutoTracks) {
    EXPECT_EQ(layout({GridTrack::auto_sized(), GridTrack::star(1, 40)}, 0, 100, {80, 0}),
              (Placement{{0, 60}, {60, 40}}));
}

INSTANTIATE_TEST_SUITE_P(ColumnsAndRows, GridAxisTest, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) { return info.param ? "Columns" : "Rows"; });

TEST(GridPanelTest, UnboundedMeasureGivesStarColumnsWhatTheirChildrenNeed) {
    GridPanel grid({GridTrack::fixed(100), GridTrack::star(1), GridTrack::star(3)}, {}, 10, 0);
    grid.add_child(std::make_unique<SizedView>(Size{30, 5}), {1, 0});
    grid.add_child(std::make_unique<SizedView>(Size{50, 8}), {2, 0});
    EXPECT_EQ(grid.measure({0, 0, inf, inf}, {}), (Size{200, 8}));
}

TEST(GridPanelTest, SpanningChildGrowsItsAutoTracksEvenlyUntilAMaximumStopsOne) {
    struct Case {
        float first_max;
        Size expected;
    };
    for (const Case& test : {Case{inf, {130, 10}}, Case{20, {130, 10}}}) {
        GridPanel grid({GridTrack::auto_sized(0, test.first_max), GridTrack::auto_sized()}, {}, 10, 0);
        auto* wide = static_cast<SizedView*>(grid.add_child(std::make_unique<SizedView>(Size{130, 10}), {0, 0, 2}));
        EXPECT_EQ(grid.measure({0, 0, inf, inf}, {}), test.expected);
        grid.arrange({0, 0, 500, 10}, {});
        EXPECT_EQ(wide->bounds(), (Rect{0, 0, 130, 10}));
        // 120 more than the gap spread as 60 and 60, or 20 and 100 where the first stops at 20.
        auto* probe = static_cast<SizedView*>(grid.add_child(std::make_unique<SizedView>(), {1, 0}));
        grid.measure({0, 0, inf, inf}, {});
        grid.arrange({0, 0, 500, 10}, {});
        EXPECT_EQ(probe->bounds().x, test.first_max == inf ? 70.0f : 30.0f);
    }
}

TEST(GridPanelTest, CellOutsideTheGridIsMeasuredWithNoWidthAndPlacedEmptyAtTheCorner) {
    GridPanel grid({GridTrack::fixed(50)}, {GridTrack::fixed(20)}, 0, 0, {3, 4, 0, 0});
    auto* lost = static_cast<SizedView*>(grid.add_child(std::make_unique<SizedView>(Size{10, 10}), {1, 0}));
    grid.measure({0, 0, 200, 200}, {});
    grid.arrange({0, 0, 200, 200}, {});
    EXPECT_EQ(lost->constraints.back(), (SizeConstraints{0, 0, 0, inf}));
    EXPECT_EQ(lost->bounds(), (Rect{3, 4, 0, 0}));
}

TEST(GridPanelTest, EmptyTrackListsMakeOneStarCellAndChildrenWithoutACellAreLeftOut) {
    GridPanel grid({}, {}, 0, 0);
    auto* cell = static_cast<SizedView*>(grid.add_child(std::make_unique<SizedView>(Size{10, 10}), {}));
    auto* extra = static_cast<SizedView*>(grid.add_child(std::make_unique<SizedView>(Size{10, 10})));
    grid.measure({0, 0, 200, 100}, {});
    grid.arrange({0, 0, 200, 100}, {});
    EXPECT_EQ(cell->bounds(), (Rect{0, 0, 200, 100}));
    EXPECT_EQ(extra->measure_calls, 0);
    EXPECT_EQ(extra->bounds(), Rect{});
}

TEST(GridPanelTest, SpansCoverTheirTracksAndTheGapsBetweenThem) {
    GridPanel grid({GridTrack::fixed(40), GridTrack::fixed(60)}, {GridTrack::fixed(10), GridTrack::fixed(30)}, 5, 7);
    auto* spanning = static_cast<SizedView*>(grid.add_child(std::make_unique<SizedView>(), {0, 0, 2, 2}));
    auto* corner = static_cast<SizedView*>(grid.add_child(std::make_unique<SizedView>(), {1, 1, 0, 0}));
    EXPECT_EQ(grid.measure({0, 0, inf, inf}, {}), (Size{105, 47}));
    grid.arrange({0, 0, 105, 47}, {});
    EXPECT_EQ(spanning->bounds(), (Rect{0, 0, 105, 47}));
    EXPECT_EQ(corner->bounds(), (Rect{45, 17, 60, 30}));  // spans below 1 count as 1
}

TEST(GridPanelTest, NullChildIsRefusedBeforeACellIsTaken) {
    GridPanel grid({}, {}, 0, 0);
    try {
        grid.add_child(nullptr, GridCell{});
        FAIL() << "a null child was added";
    } catch (const std::invalid_argument& failure) {
        EXPECT_STREQ(failure.what(), "modern View child must not be null");
    }
    auto* first = static_cast<SizedView*>(grid.add_child(std::make_unique<SizedView>(), {}));
    grid.measure({0, 0, 50, 50}, {});
    grid.arrange({0, 0, 50, 50}, {});
    EXPECT_EQ(first->bounds(), (Rect{0, 0, 50, 50}));  // it took the first cell, not a second one
}

TEST(GridPanelTest, ClearedGridPlacesNewChildrenInTheirOwnCells) {
    GridPanel grid({GridTrack::fixed(10), GridTrack::fixed(20)}, {}, 0, 0);
    grid.add_child(std::make_unique<SizedView>(), {0, 0});
    grid.clear_children();
    auto* rebuilt = static_cast<SizedView*>(grid.add_child(std::make_unique<SizedView>(), {1, 0}));
    grid.measure({0, 0, 30, 10}, {});
    grid.arrange({0, 0, 30, 10}, {});
    EXPECT_EQ(rebuilt->bounds(), (Rect{10, 0, 20, 10}));
}

TEST(GridPanelTest, ReplacingTracksAsksForALayoutPass) {
    vantrel::testing::FakeViewHost host;
    auto owned =
        std::make_unique<GridPanel>(std::vector<GridTrack>{GridTrack::fixed(10)}, std::vector<GridTrack>{}, 0.0f, 0.0f);
    GridPanel* grid = owned.get();
    auto* child = static_cast<SizedView*>(grid->add_child(std::make_unique<SizedView>(), {}));
    host.set_root(std::move(owned));
    host.layout(100, 50);
    host.clear_calls();

    grid->set_columns({GridTrack::fixed(30)});
    EXPECT_TRUE(host.layout_dirty());
    EXPECT_EQ(host.calls().invalidate_layout, 1);
    host.layout(100, 50);
    EXPECT_EQ(child->bounds().width, 30.0f);
    grid->set_rows({GridTrack::fixed(5)});
    host.layout(100, 50);
    EXPECT_EQ(child->bounds().height, 5.0f);
}

}  // namespace
}  // namespace win32_ui::modern
