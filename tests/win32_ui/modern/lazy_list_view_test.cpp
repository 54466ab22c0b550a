// The lazy list on the fake host: the layout pass around the anchor, the recycling pool,
// scrolling by wheel, keys, touch and program, loading more items and adapter misuse.
#include "win32_ui/modern/lazy_list_view.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <functional>
#include <memory>
#include <numeric>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/modern/fake_view_host.h"
#include "widget_stage.h"

namespace win32_ui::modern {
namespace {

using std::chrono::milliseconds;
using std::chrono::steady_clock;
using vantrel::testing::FakeViewHost;

// An item view as high as the item it shows; it consumes pointer presses and records what
// reached it.
class ItemView final : public View {
public:
    ItemView() {
        set_clickable(true);
        set_focusable(true);
    }

    void show(std::size_t index, float height) {
        shown_index = index;
        height_ = height;
        invalidate_layout();
    }

    std::size_t shown_index = SIZE_MAX;
    std::vector<PointerAction> actions;

protected:
    ui::graphics::Size measure_override(const ui::graphics::SizeConstraints& constraints,
                                        const layout::LayoutContext&) override {
        return constraints.constrain({constraints.max_width, height_});
    }
    bool on_pointer(PointerEvent& event) override {
        actions.push_back(event.action);
        return event.action == PointerAction::down || event.action == PointerAction::move ||
               event.action == PointerAction::up || event.action == PointerAction::cancel;
    }

private:
    float height_ = 0;
};

// Items identified by `ids`, 20 DIP high unless `heights` says otherwise (by position).
class ItemsAdapter final : public LazyListAdapter {
public:
    explicit ItemsAdapter(std::size_t count) : ids(count) { std::iota(ids.begin(), ids.end(), 0); }

    std::vector<std::size_t> ids;
    std::vector<float> heights;
    bool more = false;
    bool fail_loading = false;
    bool null_views = false;
    int loads = 0;
    int created = 0;
    int bound = 0;

    static const void* key_of(std::size_t id) { return reinterpret_cast<const void*>(id + 1); }

    std::size_t item_count() override { return ids.size(); }
    const void* item_key(std::size_t index) override { return key_of(ids[index]); }
    std::uint32_t item_view_type(std::size_t) override { return 0; }
    std::unique_ptr<View> create_item_view(std::uint32_t) override {
        ++created;
        return null_views ? nullptr : std::make_unique<ItemView>();
    }
    void bind_item_view(View& view, std::size_t index) override {
        ++bound;
        static_cast<ItemView&>(view).show(index, index < heights.size() ? heights[index] : 20.0f);
    }
    bool can_load_more(std::size_t) override { return more; }
    void load_more() override {
        ++loads;
        if (fail_loading) {
            throw std::runtime_error("no more today");
        }
    }
    std::optional<std::size_t> index_of_key(const void* key) override {
        for (std::size_t index = 0; index < ids.size(); ++index) {
            if (key_of(ids[index]) == key) {
                return index;
            }
        }
        return std::nullopt;
    }
};

PointerEvent wheel(float notches) {
    PointerEvent event;
    event.action = PointerAction::wheel;
    event.position = {50, 50};
    event.wheel_delta = notches;
    return event;
}

PointerEvent touch(PointerAction action, float y) {
    PointerEvent event;
    event.action = action;
    event.device = PointerDevice::touch;
    event.pointer_id = 7;
    event.position = {50, y};
    return event;
}

// A list 200 DIP wide whose viewport is 100 DIP high, as the root of a fake host.
struct ListStage {
    // Without the bar beside the items, which the scrolling suite covers: they take its width.
    ListStage() {
        auto made = std::make_unique<LazyListView>(100);
        list = made.get();
        list->set_vertical_scroll_bar_policy(ScrollBarPolicy::never);
        host.set_root(std::move(made));
    }

    std::shared_ptr<ItemsAdapter> install(std::size_t count) {
        adapter = std::make_shared<ItemsAdapter>(count);
        list->set_adapter(adapter);
        return adapter;
    }
    void layout() { host.layout(200, 100); }

    // The item index and top of every laid-out item, top first.
    std::vector<std::size_t> shown() const {
        std::vector<std::size_t> indices;
        for (const VisibleItem& item : list->visible_items()) {
            indices.push_back(list->slots()[item.slot].index);
        }
        return indices;
    }
    ItemView& view_of(std::size_t index) const {
        for (const RecycleSlot& slot : list->slots()) {
            if (slot.bound && slot.index == index) {
                return static_cast<ItemView&>(*slot.view);
            }
        }
        throw std::logic_error("not bound");
    }
    float bottom_of_last() const {
        const VisibleItem& last = list->visible_items().back();
        return last.y + last.height;
    }

    FakeViewHost host;
    LazyListView* list = nullptr;  // owned by the host
    std::shared_ptr<ItemsAdapter> adapter;
};

class LazyListViewTest : public ::testing::Test, public ListStage {};

TEST_F(LazyListViewTest, WithoutItemsNothingShowsAndMoreAreAskedForAtZeroItems) {
    layout();
    EXPECT_TRUE(list->visible_items().empty());
    EXPECT_TRUE(list->is_at_end());

    install(3);
    layout();
    EXPECT_EQ(shown(), (std::vector<std::size_t>{0, 1, 2}));
    adapter->ids.clear();
    adapter->more = true;
    list->notify_data_changed(true);
    layout();
    EXPECT_TRUE(list->visible_items().empty());
    EXPECT_EQ(list->anchor_index(), 0u);
    EXPECT_EQ(list->anchor_offset(), 0);
    EXPECT_TRUE(list->is_at_end());
    EXPECT_EQ(adapter->loads, 1);
    for (const RecycleSlot& slot : list->slots()) {
        EXPECT_EQ(slot.view->layout_params().visibility, layout::Visibility::collapsed);
    }
}

TEST_F(LazyListViewTest, ItemsShorterThanOneDipOrOfNoFiniteHeightTakeOneDip) {
    install(4)->heights = {0.2f, NAN, INFINITY, 20};
    layout();
    std::vector<float> tops;
    std::vector<float> heights;
    for (const VisibleItem& item : list->visible_items()) {
        tops.push_back(item.y);
        heights.push_back(item.height);
    }
    EXPECT_EQ(tops, (std::vector<float>{0, 1, 2, 3}));
    EXPECT_EQ(heights, (std::vector<float>{1, 1, 1, 20}));
    EXPECT_EQ(view_of(3).bounds(), (ui::graphics::Rect{0, 3, 200, 20}));
}

TEST_F(LazyListViewTest, LaysOutTheViewportAndOverscanOnly) {
    install(1000000);
    layout();
    EXPECT_EQ(shown().size(), 10u);  // 0..180 and the first item below 196
    ASSERT_TRUE(list->scroll_by(500));
    layout();
    EXPECT_EQ(list->anchor_index(), 25u);
    EXPECT_EQ(shown().front(), 20u);  // 96 DIP above: five items
    EXPECT_EQ(shown().back(), 34u);
    EXPECT_EQ(list->visible_items().front().y, -100);
    EXPECT_LE(adapter->created, 16);
    EXPECT_EQ(view_of(25).bounds(), (ui::graphics::Rect{0, 0, 200, 20}));
}

TEST_F(LazyListViewTest, ScrollingBindsOnlyTheItemsThatComeIntoViewAndMakesNoMoreViews) {
    install(1000);
    layout();
    for (int frame = 0; frame < 5; ++frame) {
        list->scroll_by(40);
        layout();
    }
    const int created = adapter->created;
    for (const float step : {40.0f, -40.0f}) {
        for (int frame = 0; frame < 50; ++frame) {
            const int bound = adapter->bound;
            list->scroll_by(step);
            layout();
            ASSERT_EQ(adapter->bound - bound, 2) << step << " frame " << frame;
        }
    }
    EXPECT_EQ(adapter->created, created);
    EXPECT_EQ(created, 15);  // 100 DIP of viewport and 96 above and below it, in 20 DIP items
}

TEST_F(LazyListViewTest, ScrollingFarPastTheEndPinsTheLastItemToTheBottom) {
    install(50);
    layout();
    ASSERT_TRUE(list->scroll_by(100000));
    layout();
    EXPECT_EQ(shown().back(), 49u);
    EXPECT_EQ(bottom_of_last(), 100);
    EXPECT_EQ(list->anchor_index(), 45u);
    EXPECT_EQ(list->anchor_offset(), 0);
    EXPECT_TRUE(list->is_at_end());
    EXPECT_FALSE(list->scroll_by(10));
    EXPECT_TRUE(list->scroll_by(-30));
    layout();
    EXPECT_EQ(list->anchor_index(), 43u);
    EXPECT_EQ(list->anchor_offset(), 10);
    EXPECT_FALSE(list->is_at_end());
}

TEST_F(LazyListViewTest, AListShorterThanItsViewportShowsFromTheTopAndRefusesToScroll) {
    install(3);
    layout();
    EXPECT_EQ(list->visible_items().front().y, 0);
    EXPECT_TRUE(list->is_at_end());
    EXPECT_FALSE(list->scroll_by(10));
    EXPECT_FALSE(list->scroll_by(-10));
    EXPECT_FALSE(list->scroll_by(NAN));
}

TEST_F(LazyListViewTest, AWheelNotchAtEitherEndIsNotHandled) {
    install(50);
    layout();
    PointerEvent up = wheel(1);
    EXPECT_FALSE(host.dispatch_pointer(up));
    list->scroll_by(100000);
    layout();
    PointerEvent down = wheel(-1);
    EXPECT_FALSE(host.dispatch_pointer(down));
    PointerEvent back_up = wheel(1);
    EXPECT_TRUE(host.dispatch_pointer(back_up));
}

TEST_F(LazyListViewTest, AWheelNotchScrolls48DipSmoothlyOnTheHostsClock) {
    install(50);
    layout();
    const auto start = steady_clock::now();
    PointerEvent down = wheel(-1);
    ASSERT_TRUE(host.dispatch_pointer(down));
    EXPECT_TRUE(list->is_scroll_animating());
    host.clock().tick(start + milliseconds(75));
    layout();
    const float halfway = list->anchor_index() * 20 + list->anchor_offset();
    EXPECT_GT(halfway, 24);
    EXPECT_LT(halfway, 48);
    host.clock().tick(start + milliseconds(400));
    layout();
    EXPECT_FALSE(list->is_scroll_animating());
    EXPECT_EQ(list->anchor_index(), 2u);
    EXPECT_NEAR(list->anchor_offset(), 8, 1e-3);
}

TEST_F(LazyListViewTest, AWheelNotchScrollsTheLinesTheUserSetOrAPage) {
    struct Case {
        std::uint32_t lines;
        float notches;
        float scrolled;  // DIPs from the top afterwards
    };
    const Case cases[] = {
        {1, -1, 16},
        {3, -1, 48},
        {10, -1, 160},
        {3, -2, 96},
        {WheelScroll::page, -1, 100},  // the viewport's height
        {WheelScroll::page, -2, 200},
        {0, -1, 0},
    };
    install(50);
    host.clock().set_animations_enabled(false);
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.lines) + " lines, " + std::to_string(c.notches) + " notches");
        list->scroll_to_index(0);
        layout();
        PointerEvent notch = wheel(c.notches);
        notch.wheel_scroll.lines = c.lines;
        EXPECT_EQ(host.dispatch_pointer(notch), c.scrolled > 0);
        layout();
        EXPECT_EQ(static_cast<float>(list->anchor_index()) * 20 + list->anchor_offset(), c.scrolled);
    }
}

TEST_F(LazyListViewTest, PageKeysScrollAViewportAndHomeAndEndReachTheEnds) {
    install(50);
    layout();
    const struct {
        Key key;
        float top;  // DIPs scrolled from the top afterwards
    } steps[] = {{Key::page_down, 100}, {Key::page_down, 200}, {Key::end, 900}, {Key::page_up, 800}, {Key::home, 0}};
    for (const auto& step : steps) {
        KeyEvent key = testing::key_down(step.key);
        EXPECT_TRUE(list->on_key(key));
        layout();
        EXPECT_EQ(static_cast<float>(list->anchor_index()) * 20 + list->anchor_offset(), step.top);
    }
}

TEST_F(LazyListViewTest, UpAndDownKeysScroll48DipAtOnce) {
    install(50);
    layout();
    KeyEvent down = testing::key_down(Key::down);
    EXPECT_TRUE(list->on_key(down));
    layout();
    EXPECT_EQ(list->anchor_index(), 2u);
    EXPECT_EQ(list->anchor_offset(), 8);
    KeyEvent up = testing::key_down(Key::up);
    EXPECT_TRUE(list->on_key(up));
    layout();
    EXPECT_EQ(list->anchor_index(), 0u);
    KeyEvent other = testing::key_down(Key::left);
    EXPECT_FALSE(list->on_key(other));
}

TEST_F(LazyListViewTest, MoreItemsAreAskedForOncePerDataChangeNearTheEnd) {
    install(30)->more = true;
    layout();
    EXPECT_EQ(adapter->loads, 0);
    list->scroll_by(1000);
    layout();
    EXPECT_EQ(adapter->loads, 1);
    list->scroll_by(-40);
    layout();
    list->scroll_by(40);
    layout();
    EXPECT_EQ(adapter->loads, 1);
    list->notify_data_changed(true);
    layout();
    EXPECT_EQ(adapter->loads, 2);
}

TEST_F(LazyListViewTest, ASingleItemAsksForMoreAsSoonAsItShows) {
    install(1)->more = true;
    layout();
    EXPECT_EQ(adapter->loads, 1);
}

TEST_F(LazyListViewTest, AFailedLoadIsSwallowedAndAskedAgainAtTheNextPass) {
    install(3)->more = true;
    adapter->fail_loading = true;
    EXPECT_NO_THROW(layout());
    EXPECT_EQ(adapter->loads, 1);
    list->invalidate_items(0, 1);
    layout();
    EXPECT_EQ(adapter->loads, 2);
}

// Scrolls 20 frames of 48 DIP down and answers how many views the adapter made.
int views_made_scrolling(ListStage& stage) {
    for (int frame = 0; frame < 20; ++frame) {
        stage.list->scroll_by(48);
        stage.layout();
    }
    return stage.adapter->created;
}

TEST_F(LazyListViewTest, APressedOrFocusedPooledViewIsNeverHandedToAnotherItem) {
    ListStage free_pool;
    free_pool.install(100);
    free_pool.layout();
    const int made_freely = views_made_scrolling(free_pool);
    for (const bool focus : {false, true}) {
        SCOPED_TRACE(focus ? "focused" : "pressed");
        ListStage held_pool;
        held_pool.install(100);
        held_pool.layout();
        ItemView& held = held_pool.view_of(1);
        if (focus) {
            ASSERT_TRUE(held.request_focus(FocusOrigin::pointer));
        } else {
            held.set_pressed(true);
        }
        EXPECT_GT(views_made_scrolling(held_pool), made_freely);
        EXPECT_EQ(held.shown_index, 1u);
        // A focused view stays in the tree at no size, so that the focus stays on its item; a
        // pressed one leaves the layout.
        EXPECT_EQ(held.layout_params().visibility, focus ? layout::Visibility::visible : layout::Visibility::collapsed);
        EXPECT_EQ(held.bounds().width * held.bounds().height, 0);
    }
}

TEST_F(LazyListViewTest, KeepingThePositionAfterInsertsAboveTheAnchorKeepsTheSameItemAtTheSameOffset) {
    install(50);
    layout();
    list->scroll_by(250);
    layout();
    ASSERT_EQ(list->anchor_index(), 12u);
    ASSERT_EQ(list->anchor_offset(), 10);
    adapter->ids.insert(adapter->ids.begin(), {100, 101, 102, 103, 104});
    list->notify_data_changed(true, {.inserted = {{0, 5}}, .removed = {}});
    layout();
    EXPECT_EQ(list->anchor_index(), 17u);
    EXPECT_EQ(list->anchor_offset(), 10);
    EXPECT_EQ(view_of(17).shown_index, 17u);

    list->notify_data_changed(false);
    layout();
    EXPECT_EQ(list->anchor_index(), 0u);
    EXPECT_EQ(list->anchor_offset(), 0);
}

// Keeping the position keeps the view as far from the top as it was; only items that came or
// went above its top move it, by as many items, so that its top item stays on top.
TEST(LazyListPositionTest, KeepingThePositionKeepsTheOffsetUnlessItemsCameOrWentAboveTheTop) {
    const struct {
        const char* name;
        std::function<void(std::vector<std::size_t>& ids)> change;
        ItemSetChange told;
        std::size_t anchor;  // afterwards
        float offset;        // afterwards, DIPs
        std::size_t top_id;  // the item at the anchor afterwards
    } cases[] = {
        {"reordered", [](auto& ids) { std::reverse(ids.begin(), ids.end()); }, {}, 12, 10, 37},
        {"reordered, with nothing said",
         [](auto& ids) { std::rotate(ids.begin(), ids.begin() + 3, ids.end()); },
         {},
         12,
         10,
         15},
        {"inserted below the top",
         [](auto& ids) {
             ids.insert(ids.begin() + 30, {100, 101});
         },
         {.inserted = {{30, 2}}, .removed = {}},
         12,
         10,
         12},
        {"removed below the top",
         [](auto& ids) { ids.erase(ids.begin() + 20, ids.begin() + 25); },
         {.inserted = {}, .removed = {{20, 5}}},
         12,
         10,
         12},
        {"inserted above the top",
         [](auto& ids) {
             ids.insert(ids.begin() + 4, {100, 101, 102});
         },
         {.inserted = {{4, 3}}, .removed = {}},
         15,
         10,
         12},
        {"removed above the top",
         [](auto& ids) { ids.erase(ids.begin() + 2, ids.begin() + 4); },
         {.inserted = {}, .removed = {{2, 2}}},
         10,
         10,
         12},
        {"the top item removed",
         [](auto& ids) { ids.erase(ids.begin() + 12); },
         {.inserted = {}, .removed = {{12, 1}}},
         12,
         10,
         13},
        {"came and went above the top, the rest reordered",
         [](auto& ids) {
             ids.erase(ids.begin());
             std::reverse(ids.begin(), ids.end());
             ids.insert(ids.begin(), {100, 101, 102});
         },
         {.inserted = {{0, 3}}, .removed = {{0, 1}}},
         14,
         10,
         38},
        {"fewer items than the view went down",
         [](auto& ids) { ids.resize(14); },
         {.inserted = {}, .removed = {{14, 36}}},
         9,
         0,
         9},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ListStage stage;
        stage.install(50);
        stage.layout();
        stage.list->scroll_by(250);
        stage.layout();
        ASSERT_EQ(stage.list->anchor_index(), 12u);
        ASSERT_EQ(stage.list->anchor_offset(), 10);
        c.change(stage.adapter->ids);
        stage.list->notify_data_changed(true, c.told);
        stage.layout();
        EXPECT_EQ(stage.list->anchor_index(), c.anchor);
        EXPECT_EQ(stage.list->anchor_offset(), c.offset);
        EXPECT_EQ(stage.adapter->ids[stage.view_of(c.anchor).shown_index], c.top_id);
    }
}

// A list sorted by changing values reorders at every change, and the changes come while the
// wheel turns: each notch moves the view by its step, down and back up, wherever the items went.
TEST_F(LazyListViewTest, EveryWheelNotchMovesTheViewByItsStepWhileTheItemsReorder) {
    install(50);
    layout();
    auto now = steady_clock::now();
    const auto reorder = [&] {
        std::reverse(adapter->ids.begin(), adapter->ids.end());
        list->notify_data_changed(true);
        layout();
    };
    const auto scrolled = [&] { return static_cast<float>(list->anchor_index()) * 20 + list->anchor_offset(); };
    for (const float notch : {-1.0f, 1.0f}) {
        for (int turned = 1; turned <= 6; ++turned) {
            SCOPED_TRACE(std::to_string(turned) + (notch < 0 ? " down" : " up"));
            PointerEvent event = wheel(notch);
            ASSERT_TRUE(host.dispatch_pointer(event));
            host.clock().tick(now += milliseconds(50));
            layout();
            reorder();  // while the notch's scroll is under way
            host.clock().tick(now += milliseconds(400));
            layout();
            reorder();
            EXPECT_NEAR(scrolled(), notch < 0 ? 48.0f * turned : 48.0f * (6 - turned), 1e-3);
        }
    }
    PointerEvent past_the_top = wheel(1);
    EXPECT_FALSE(host.dispatch_pointer(past_the_top));
}

TEST_F(LazyListViewTest, ATouchDragOverAnItemIsTakenOverPast8Dip) {
    install(50);
    layout();
    ItemView& item = view_of(2);
    PointerEvent down = touch(PointerAction::down, 50);
    ASSERT_TRUE(host.dispatch_pointer(down));
    PointerEvent small = touch(PointerAction::move, 44);
    host.dispatch_pointer(small);
    EXPECT_EQ(item.actions, (std::vector<PointerAction>{PointerAction::down, PointerAction::move}));
    layout();
    EXPECT_EQ(list->anchor_offset(), 0);

    PointerEvent far = touch(PointerAction::move, 40);
    EXPECT_TRUE(host.dispatch_pointer(far));
    EXPECT_EQ(item.actions.back(), PointerAction::cancel);
    layout();
    EXPECT_EQ(list->anchor_index(), 0u);
    EXPECT_EQ(list->anchor_offset(), 10);
    PointerEvent further = touch(PointerAction::move, 30);
    host.dispatch_pointer(further);
    PointerEvent up = touch(PointerAction::up, 30);
    EXPECT_TRUE(host.dispatch_pointer(up));
    layout();
    EXPECT_EQ(list->anchor_index(), 1u);
    EXPECT_EQ(list->anchor_offset(), 0);
    EXPECT_EQ(item.actions.size(), 3u);
}

TEST_F(LazyListViewTest, ScrollToIndexBringsAnItemFullyIntoView) {
    install(1000);
    layout();
    host.clear_calls();
    EXPECT_TRUE(list->scroll_to_index(2));
    EXPECT_EQ(host.calls().invalidate_layout, 0);
    EXPECT_TRUE(list->scroll_to_index(5));  // 100..120, below the viewport
    layout();
    EXPECT_EQ(list->anchor_index(), 1u);
    EXPECT_EQ(list->anchor_offset(), 0);
    EXPECT_TRUE(list->scroll_to_index(500));
    layout();
    EXPECT_EQ(list->anchor_index(), 500u);
    EXPECT_TRUE(list->scroll_to_index(499));  // laid out above the viewport
    layout();
    EXPECT_EQ(list->anchor_index(), 499u);
    EXPECT_FALSE(list->scroll_to_index(1000));
}

TEST_F(LazyListViewTest, InvalidatingItemsRebindsOnlyTheBoundOnesInTheRange) {
    install(1000);
    layout();
    const int bound = adapter->bound;
    list->invalidate_items(2, 3);
    layout();
    EXPECT_EQ(adapter->bound, bound + 3);
    host.clear_calls();
    list->invalidate_items(500, SIZE_MAX);
    EXPECT_EQ(host.calls().invalidate_layout, 0);
    layout();
    EXPECT_EQ(adapter->bound, bound + 3);
}

TEST_F(LazyListViewTest, RefusesANullViewASecondAdapterAndClearing) {
    install(3)->null_views = true;
    try {
        layout();
        FAIL() << "a null view was accepted";
    } catch (const std::invalid_argument& failure) {
        EXPECT_STREQ(failure.what(), "LazyListAdapter returned null View");
    }
    EXPECT_NO_THROW(list->set_adapter(adapter));
    try {
        list->set_adapter(std::make_shared<ItemsAdapter>(1));
        FAIL() << "a second adapter was accepted";
    } catch (const std::invalid_argument& failure) {
        EXPECT_STREQ(failure.what(), "replace the LazyListView to change Adapter implementations");
    }
    try {
        list->set_adapter(nullptr);
        FAIL() << "clearing was accepted";
    } catch (const std::invalid_argument& failure) {
        EXPECT_STREQ(failure.what(), "LazyListView Adapter cannot be cleared");
    }
}

}  // namespace
}  // namespace win32_ui::modern
