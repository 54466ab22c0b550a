// The focus manager: focus changes and the ring, tab order with wrap-around, directional moves
// scored on root positions, and validation after layout passes.
#include "win32_ui/platform/focus_manager.h"

#include <cmath>
#include <limits>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "win32_ui/modern/overlay_panel.h"
#include "win32_ui/modern/view_group.h"

namespace win32_ui::modern {
namespace {

using ui::graphics::Rect;
using ui::graphics::Size;
using ui::graphics::SizeConstraints;

constexpr float nan = std::numeric_limits<float>::quiet_NaN();

// A group that places each child at the rectangle it was given, relative to its own corner.
class Board final : public ViewGroup {
public:
    View* place(Rect rect) {
        rects_.push_back(rect);
        View* const view = add_child(std::make_unique<View>());
        view->set_focusable(true);
        return view;
    }
    Board* place_board(Rect rect) {
        rects_.push_back(rect);
        return static_cast<Board*>(add_child(std::make_unique<Board>()));
    }

protected:
    Size measure_override(const SizeConstraints& constraints, const layout::LayoutContext& context) override {
        for (std::size_t index = 0; index < child_count(); ++index) {
            child_at(index)->measure({0, 0, rects_[index].width, rects_[index].height}, context);
        }
        return constraints.constrain({});
    }
    void arrange_override(const Rect& content, const layout::LayoutContext& context) override {
        for (std::size_t index = 0; index < child_count(); ++index) {
            const Rect& rect = rects_[index];
            child_at(index)->arrange({content.x + rect.x, content.y + rect.y, rect.width, rect.height}, context);
        }
    }

private:
    std::vector<Rect> rects_;
};

void lay_out(View& root) {
    root.measure({0, 0, 1000, 1000}, {});
    root.arrange({0, 0, 1000, 1000}, {});
}

struct FocusChange {
    View* previous;
    View* current;
    FocusOrigin origin;
    friend bool operator==(const FocusChange&, const FocusChange&) = default;
};

class FocusManagerTest : public ::testing::Test {
protected:
    FocusManagerTest() {
        focus.on_focus_changed([this](View* previous, View* current, FocusOrigin origin) {
            changes.push_back({previous, current, origin});
        });
    }

    // Three views in a row, 40 wide with 10 between them, in a laid-out board.
    void make_row() {
        for (float x : {0.0f, 50.0f, 100.0f}) {
            row.push_back(board.place({x, 0, 40, 20}));
        }
        lay_out(board);
        focus.set_root(&board);
    }

    Board board;
    FocusManager focus;
    std::vector<FocusChange> changes;
    std::vector<View*> row;
};

TEST_F(FocusManagerTest, SetFocusRefusesNullForeignAndUnfocusableViews) {
    make_row();
    View outsider;
    outsider.set_focusable(true);
    row[2]->set_enabled(false);
    EXPECT_FALSE(focus.set_focus(nullptr, FocusOrigin::keyboard));
    EXPECT_FALSE(focus.set_focus(&outsider, FocusOrigin::keyboard));
    EXPECT_FALSE(focus.set_focus(row[2], FocusOrigin::keyboard));
    EXPECT_EQ(focus.focused(), nullptr);
    EXPECT_TRUE(changes.empty());
}

TEST_F(FocusManagerTest, RefocusingByPointerHidesTheRingWithoutACallback) {
    make_row();
    ASSERT_TRUE(focus.set_focus(row[0], FocusOrigin::keyboard));
    EXPECT_TRUE(focus.focus_visible());
    EXPECT_TRUE(row[0]->is_focused());

    EXPECT_TRUE(focus.set_focus(row[0], FocusOrigin::pointer));
    EXPECT_FALSE(focus.focus_visible());
    EXPECT_EQ(changes, (std::vector<FocusChange>{{nullptr, row[0], FocusOrigin::keyboard}}));

    EXPECT_TRUE(focus.set_focus(row[1], FocusOrigin::pointer));
    EXPECT_FALSE(row[0]->is_focused());
    EXPECT_TRUE(row[1]->is_focused());
    EXPECT_EQ(changes.back(), (FocusChange{row[0], row[1], FocusOrigin::pointer}));
}

TEST_F(FocusManagerTest, TabOrderStartsAtEitherEndAndWrapsAround) {
    make_row();
    struct Step {
        FocusDirection direction;
        int expected;
    };
    FocusManager fresh;
    fresh.set_root(&board);
    EXPECT_TRUE(fresh.move_focus(FocusDirection::previous, FocusOrigin::keyboard));
    EXPECT_EQ(fresh.focused(), row[2]);

    const Step steps[] = {{FocusDirection::next, 0}, {FocusDirection::next, 1},     {FocusDirection::next, 2},
                          {FocusDirection::next, 0}, {FocusDirection::previous, 2}, {FocusDirection::previous, 1}};
    for (const Step& step : steps) {
        EXPECT_TRUE(focus.move_focus(step.direction, FocusOrigin::keyboard));
        EXPECT_EQ(focus.focused(), row[static_cast<std::size_t>(step.expected)]);
    }
}

TEST_F(FocusManagerTest, HiddenAndCollapsedContainersKeepTheirViewsOutOfTheTabOrder) {
    const std::vector<View*> first = {board.place({0, 0, 10, 10})};
    Board* const shown = board.place_board({0, 20, 100, 100});
    View* const inside_shown = shown->place({0, 0, 10, 10});
    for (const layout::Visibility visibility : {layout::Visibility::hidden, layout::Visibility::collapsed}) {
        Board* const container = board.place_board({0, 200, 100, 100});
        container->place({0, 0, 10, 10});
        layout::LayoutParams params;
        params.visibility = visibility;
        container->set_layout_params(params);
    }
    lay_out(board);
    focus.set_root(&board);
    EXPECT_EQ(focus.collect_focusable(), (std::vector<View*>{first[0], inside_shown}));
}

TEST_F(FocusManagerTest, DirectionalMoveWithoutFocusTakesTheFirstAndWithNothingThereKeepsTheFocus) {
    make_row();
    EXPECT_TRUE(focus.move_focus(FocusDirection::left, FocusOrigin::keyboard));
    EXPECT_EQ(focus.focused(), row[0]);
    EXPECT_FALSE(focus.move_focus(FocusDirection::left, FocusOrigin::keyboard));
    EXPECT_FALSE(focus.move_focus(FocusDirection::up, FocusOrigin::keyboard));
    EXPECT_EQ(focus.focused(), row[0]);
    EXPECT_TRUE(focus.move_focus(FocusDirection::right, FocusOrigin::keyboard));
    EXPECT_EQ(focus.focused(), row[1]);
}

// A list of touching rows: the neighbour touches (gap 0), the next row lies one row away. With
// the centre distance standing in for a zero gap the two tied, and Up skipped a row.
TEST_F(FocusManagerTest, ArrowsInAListOfTouchingRowsReachTheNeighbour) {
    for (float y : {0.0f, 40.0f, 80.0f, 120.0f}) {
        row.push_back(board.place({0, y, 200, 40}));
    }
    lay_out(board);
    focus.set_root(&board);
    ASSERT_TRUE(focus.set_focus(row[2], FocusOrigin::keyboard));
    EXPECT_TRUE(focus.move_focus(FocusDirection::up, FocusOrigin::keyboard));
    EXPECT_EQ(focus.focused(), row[1]);
    EXPECT_TRUE(focus.move_focus(FocusDirection::down, FocusOrigin::keyboard));
    EXPECT_EQ(focus.focused(), row[2]);
    EXPECT_TRUE(focus.move_focus(FocusDirection::down, FocusOrigin::keyboard));
    EXPECT_EQ(focus.focused(), row[3]);
}

TEST_F(FocusManagerTest, ACandidateOverlappingTheCrossSpanBeatsANearerOneThatDoesNot) {
    View* const current = board.place({0, 100, 40, 20});
    View* const near_diagonal = board.place({50, 130, 40, 20});  // closer, but below the row
    View* const far_in_line = board.place({300, 105, 40, 20});
    lay_out(board);
    focus.set_root(&board);
    ASSERT_TRUE(focus.set_focus(current, FocusOrigin::keyboard));
    EXPECT_TRUE(focus.move_focus(FocusDirection::right, FocusOrigin::keyboard));
    EXPECT_EQ(focus.focused(), far_in_line);
    EXPECT_NE(focus.focused(), near_diagonal);
}

// Two panels side by side whose children have the same layout rectangle: the right panel is
// moved by its render transform. Only root positions tell left from right.
TEST_F(FocusManagerTest, DirectionsCompareRootPositionsOfViewsInDifferentPanels) {
    OverlayPanel root;
    auto* const left_panel = static_cast<Board*>(root.add_child(std::make_unique<Board>()));
    auto* const right_panel = static_cast<Board*>(root.add_child(std::make_unique<Board>()));
    View* const left = left_panel->place({10, 10, 80, 30});
    View* const right = right_panel->place({10, 10, 80, 30});
    right_panel->set_transform(ui::graphics::Transform::translation(200, 0));
    lay_out(root);
    ASSERT_EQ(left->bounds(), right->bounds());
    focus.set_root(&root);

    ASSERT_TRUE(focus.set_focus(left, FocusOrigin::keyboard));
    EXPECT_TRUE(focus.move_focus(FocusDirection::right, FocusOrigin::keyboard));
    EXPECT_EQ(focus.focused(), right);
    EXPECT_FALSE(focus.move_focus(FocusDirection::right, FocusOrigin::keyboard));
    EXPECT_TRUE(focus.move_focus(FocusDirection::left, FocusOrigin::keyboard));
    EXPECT_EQ(focus.focused(), left);
}

TEST_F(FocusManagerTest, ValidateClearsTheFocusOfADisabledRemovedOrConcealedView) {
    struct Case {
        const char* name;
        void (*change)(Board& container, View& focused);
    };
    const Case cases[] = {
        {"disabled", [](Board&, View& view) { view.set_enabled(false); }},
        {"hidden itself",
         [](Board&, View& view) {
             layout::LayoutParams params;
             params.visibility = layout::Visibility::hidden;
             view.set_layout_params(params);
         }},
        // The focus must not stay in a container the user can no longer see.
        {"collapsed container",
         [](Board& container, View&) {
             layout::LayoutParams params;
             params.visibility = layout::Visibility::collapsed;
             container.set_layout_params(params);
         }},
        {"hidden container",
         [](Board& container, View&) {
             layout::LayoutParams params;
             params.visibility = layout::Visibility::hidden;
             container.set_layout_params(params);
         }},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        Board root;
        Board* const container = root.place_board({0, 0, 100, 100});
        View* const view = container->place({0, 0, 10, 10});
        View* const other = root.place({0, 200, 10, 10});
        lay_out(root);
        FocusManager manager;
        std::vector<FocusChange> seen;
        manager.on_focus_changed([&seen](View* previous, View* current, FocusOrigin origin) {
            seen.push_back({previous, current, origin});
        });
        manager.set_root(&root);
        ASSERT_TRUE(manager.set_focus(view, FocusOrigin::keyboard));
        manager.validate();
        ASSERT_EQ(manager.focused(), view);

        test.change(*container, *view);
        manager.validate();
        EXPECT_EQ(manager.focused(), nullptr);
        EXPECT_FALSE(manager.focus_visible());
        EXPECT_EQ(seen.back(), (FocusChange{view, nullptr, FocusOrigin::programmatic}));
        EXPECT_TRUE(manager.move_focus(FocusDirection::next, FocusOrigin::keyboard));
        EXPECT_EQ(manager.focused(), other);
    }
}

TEST_F(FocusManagerTest, ANewRootClearsTheFocusAndForgettingAViewMakesNoCallback) {
    make_row();
    ASSERT_TRUE(focus.set_focus(row[1], FocusOrigin::keyboard));
    focus.forget(*row[0]);
    EXPECT_EQ(focus.focused(), row[1]);
    focus.forget(*row[1]);
    EXPECT_EQ(focus.focused(), nullptr);
    EXPECT_FALSE(focus.focus_visible());
    EXPECT_EQ(changes.size(), 1u);

    ASSERT_TRUE(focus.set_focus(row[2], FocusOrigin::keyboard));
    Board other;
    focus.set_root(&other);
    EXPECT_EQ(focus.focused(), nullptr);
    EXPECT_EQ(changes.back(), (FocusChange{row[2], nullptr, FocusOrigin::programmatic}));
}

TEST(FocusNavigationTest, ScoresCandidatesByGapAndOffset) {
    const Rect current{100, 100, 40, 20};  // centre (120, 110)
    struct Case {
        const char* name;
        Rect candidate;
        FocusDirection direction;
        FocusCandidate expected;
    };
    const Case cases[] = {
        {"right, in line", {160, 100, 40, 20}, FocusDirection::right, {true, true, 20, 0, 13 * 400}},
        {"right, offset below", {160, 130, 40, 20}, FocusDirection::right, {true, false, 20, 30, 13 * 400 + 900}},
        {"right, touching", {140, 100, 40, 20}, FocusDirection::right, {true, true, 0, 0, 0}},
        {"right, overlapping along the way", {130, 90, 40, 20}, FocusDirection::right, {true, true, 0, 10, 100}},
        {"left", {0, 95, 40, 20}, FocusDirection::left, {true, true, 60, 5, 13 * 3600 + 25}},
        {"up, overlapping columns", {110, 40, 40, 20}, FocusDirection::up, {true, true, 40, 10, 13 * 1600 + 100}},
        {"down, beside", {200, 150, 40, 20}, FocusDirection::down, {true, false, 30, 100, 13 * 900 + 10000}},
        {"behind the direction", {0, 100, 40, 20}, FocusDirection::right, {false, true, 0, 0, 0}},
        {"same centre", {100, 100, 40, 20}, FocusDirection::down, {false, true, 0, 0, 0}},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        const FocusCandidate scored = score_focus_candidate(current, test.candidate, test.direction);
        EXPECT_EQ(scored.passes, test.expected.passes);
        if (test.expected.passes) {
            EXPECT_EQ(scored.overlaps, test.expected.overlaps);
            EXPECT_FLOAT_EQ(scored.gap, test.expected.gap);
            EXPECT_FLOAT_EQ(scored.offset, test.expected.offset);
            EXPECT_FLOAT_EQ(scored.score, test.expected.score);
        }
    }
    EXPECT_FALSE(score_focus_candidate(current, {160, 100, 40, 20}, FocusDirection::next).passes);
}

TEST(FocusNavigationTest, OverlapComesFirstThenScoreThenGapThenTheEarlierCandidate) {
    const auto candidate = [](bool overlaps, float gap, float score) {
        FocusCandidate made;
        made.passes = true;
        made.overlaps = overlaps;
        made.gap = gap;
        made.score = score;
        return made;
    };
    struct Case {
        const char* name;
        FocusCandidate later;
        FocusCandidate best;
        bool replaces;
    };
    const Case cases[] = {
        {"overlapping beats a better score", candidate(true, 50, 9000), candidate(false, 1, 13), true},
        {"not overlapping never beats overlapping", candidate(false, 1, 13), candidate(true, 50, 9000), false},
        {"lower score", candidate(true, 10, 1300), candidate(true, 5, 1400), true},
        {"higher score", candidate(true, 5, 1400), candidate(true, 10, 1300), false},
        {"equal score, smaller gap", candidate(true, 4, 1300), candidate(true, 5, 1300), true},
        {"equal score and gap: the earlier stays", candidate(true, 5, 1300), candidate(true, 5, 1300), false},
        {"NaN score", candidate(true, 5, nan), candidate(true, 5, 1300), false},
        {"NaN gap", candidate(true, nan, 1300), candidate(true, 5, 1300), false},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        EXPECT_EQ(replaces_best_candidate(test.later, test.best), test.replaces);
    }
}

}  // namespace
}  // namespace win32_ui::modern
