// vantrel_lazy_tree_benchmark: what scrolling, expanding and collapsing, expanding a hundred
// nodes at once, jumping ten thousand rows and dragging the vertical bar's thumb across the
// track cost in an 800 x 600 DIP tree table of 1,000 and 100,000 visible nodes on the fake
// host. Built with the tests and run on demand; never run by CTest.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "support/benchmark_timings.h"
#include "support/modern/fake_view_host.h"
#include "support/modern/synthetic_tree_adapter.h"
#include "win32_ui/modern/lazy_tree_table.h"

namespace {

using vantrel::testing::FakeViewHost;
using vantrel::testing::StepTimings;
using vantrel::testing::SyntheticTreeAdapter;
using win32_ui::modern::LazyTreeTable;
using win32_ui::modern::LazyTreeView;
using win32_ui::modern::PointerAction;
using win32_ui::modern::PointerEvent;

constexpr float table_width = 800;
constexpr float table_height = 600;
constexpr float row_height = 30;
constexpr float notch = 48;  // DIPs of one wheel notch
constexpr int frames_each_way = 200;
constexpr int rounds = 5;
constexpr int toggles = 200;
constexpr std::uint64_t jump_rows = 10000;
constexpr int drag_moves = 200;  // down the track step by step, then as many from one end to the other

// The two trees: top-level nodes, each with this many children.
struct Size {
    std::uint64_t top_level;
    std::uint64_t children;

    std::uint64_t nodes() const noexcept { return top_level * (children + 1); }
};
constexpr Size small{10, 99};
constexpr Size large{100, 999};

// A tree table over the synthetic adapter as the root of a fake host, laid out once; with
// `expanded`, every top-level node is expanded and its children already loaded.
class Bench {
public:
    Bench(Size size, bool expanded)
        : adapter_(std::make_shared<SyntheticTreeAdapter>(SyntheticTreeAdapter::Shape{size.top_level, size.children, 2},
                                                          row_height)) {
        auto table = std::make_unique<LazyTreeTable>(table_height);
        tree_ = table->tree_view();
        table->set_columns(SyntheticTreeAdapter::columns());
        table->set_adapter(adapter_);
        host_.set_root(std::move(table));
        if (expanded) {
            for (std::uint64_t index = 0; index < size.top_level; ++index) {
                adapter_->reveal_children(top(index));
                tree_->set_expanded(top(index), true);
            }
        }
        pass();
    }

    void pass() { host_.layout(table_width, table_height); }
    bool pointer(PointerAction action, float x, float y) {
        PointerEvent event;
        event.action = action;
        event.position = {x, y};
        event.local_position = event.position;
        event.buttons = action == PointerAction::up ? 0 : win32_ui::modern::pointer_button::primary;
        return host_.dispatch_pointer(event);
    }
    // Scrolls so that the row of that index (from the tree's first) is the first one shown.
    void scroll_to_row(std::uint64_t row) {
        tree_->scroll_by(static_cast<float>(row) * row_height);
        pass();
    }
    std::uint64_t top(std::uint64_t index) const { return adapter_->child_id(0, index); }
    LazyTreeView& tree() { return *tree_; }
    SyntheticTreeAdapter& adapter() { return *adapter_; }

private:
    FakeViewHost host_;
    std::shared_ptr<SyntheticTreeAdapter> adapter_;
    LazyTreeView* tree_;  // owned by the host
};

void scroll(Size size) {
    Bench bench(size, true);
    bench.scroll_to_row(size.nodes() / 2);
    StepTimings timings;
    std::size_t most_bound = 0;
    const std::size_t binds_before = bench.adapter().counters().rows_bound;
    for (int round = 0; round < rounds; ++round) {
        for (const float direction : {1.0f, -1.0f}) {
            for (int frame = 0; frame < frames_each_way; ++frame) {
                timings.measure([&bench, direction] {
                    bench.tree().scroll_by(direction * notch);
                    bench.pass();
                });
                most_bound = std::max(most_bound, bench.tree().rows().size());
            }
        }
    }
    const double binds = static_cast<double>(bench.adapter().counters().rows_bound - binds_before) /
                         static_cast<double>(timings.count());
    std::printf(
        "scroll nodes=%llu viewport=%.0f row=%.0f bound=%zu created=%zu frames=%zu median_ms=%.3f p90_ms=%.3f "
        "binds_per_frame=%.2f\n",
        static_cast<unsigned long long>(size.nodes()), bench.tree().viewport_height(), row_height, most_bound,
        bench.adapter().counters().rows_created, timings.count(), timings.percentile(0.5), timings.percentile(0.9),
        binds);
}

void toggle(Size size) {
    Bench bench(size, true);
    // The middle top-level node, nine rows down the viewport.
    const std::uint64_t index = size.top_level / 2;
    bench.scroll_to_row(index * (size.children + 1) - 9);
    const std::uint64_t node = bench.top(index);
    StepTimings timings;
    for (int change = 0; change < toggles; ++change) {
        timings.measure([&bench, node] {
            bench.tree().set_expanded(node, !bench.tree().is_expanded(node));
            bench.pass();
        });
    }
    std::printf("toggle nodes=%llu median_ms=%.3f p90_ms=%.3f\n", static_cast<unsigned long long>(size.nodes()),
                timings.percentile(0.5), timings.percentile(0.9));
}

void expand(Size size) {
    Bench bench(size, false);
    StepTimings timing;
    timing.measure([&bench, size] {
        for (std::uint64_t index = 0; index < size.top_level; ++index) {
            bench.tree().set_expanded(bench.top(index), true);
        }
        bench.pass();
    });
    std::printf("expand nodes=%llu ms=%.3f loads=%zu\n", static_cast<unsigned long long>(size.nodes()),
                timing.percentile(1), bench.adapter().counters().loads);
}

void jump(Size size) {
    Bench bench(size, true);
    StepTimings timing;
    timing.measure([&bench] { bench.scroll_to_row(jump_rows); });
    const double ms = timing.percentile(1);
    std::printf("jump nodes=%llu rows=%llu ms=%.3f us_per_row=%.3f\n", static_cast<unsigned long long>(size.nodes()),
                static_cast<unsigned long long>(jump_rows), ms, ms * 1000 / static_cast<double>(jump_rows));
}

void drag(Size size) {
    Bench bench(size, true);
    const auto& bar = bench.tree().vertical_scroll_bar();
    const float x = bar.bounds().x + bar.bounds().width / 2;
    const float grip = bar.bounds().y + bar.thumb_rect().y + bar.thumb_rect().height / 2;
    const float travel = bar.bounds().height - bar.thumb_rect().height;
    if (!bench.pointer(PointerAction::down, x, grip)) {
        std::fprintf(stderr, "the thumb took no press\n");
        std::exit(1);
    }
    StepTimings timings;
    const std::size_t steps_before = bench.adapter().counters().steps;
    std::size_t deepest = 0;
    for (int move = 1; move <= 2 * drag_moves; ++move) {
        const float along = move <= drag_moves ? static_cast<float>(move) / drag_moves : static_cast<float>(move % 2);
        const float y = grip + travel * along;
        timings.measure([&bench, x, y] {
            bench.pointer(PointerAction::move, x, y);
            bench.pass();
        });
        deepest = std::max(deepest, bench.tree().anchor_row().value_or(0));
    }
    bench.pointer(PointerAction::up, x, grip);
    const double steps =
        static_cast<double>(bench.adapter().counters().steps - steps_before) / static_cast<double>(timings.count());
    std::printf(
        "drag nodes=%llu moves=%zu deepest_row=%zu median_ms=%.3f p90_ms=%.3f max_ms=%.3f steps_per_move=%.1f\n",
        static_cast<unsigned long long>(size.nodes()), timings.count(), deepest, timings.percentile(0.5),
        timings.percentile(0.9), timings.percentile(1), steps);
}

}  // namespace

int main() {
    for (const Size size : {small, large}) {
        scroll(size);
    }
    for (const Size size : {small, large}) {
        toggle(size);
    }
    expand(large);
    jump(large);
    drag(large);
    return 0;
}
