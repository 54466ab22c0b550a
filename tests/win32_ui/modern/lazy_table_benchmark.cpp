// vantrel_lazy_table_benchmark: what scrolling, selecting, following a selection through
// reordering and the paging keys cost in an 800 x 600 DIP lazy table of 1,000 and 1,000,000
// rows on the fake host. Built with the tests and run on demand; never run by CTest.
#include <algorithm>
#include <cstdio>
#include <memory>
#include <optional>
#include <vector>

#include "support/benchmark_timings.h"
#include "support/modern/fake_view_host.h"
#include "support/modern/synthetic_table_adapter.h"
#include "win32_ui/modern/lazy_table.h"
#include "win32_ui/modern/table_row_view.h"

namespace {

using vantrel::testing::FakeViewHost;
using vantrel::testing::StepTimings;
using vantrel::testing::SyntheticTableAdapter;
using win32_ui::modern::Key;
using win32_ui::modern::KeyEvent;
using win32_ui::modern::LazyTable;

constexpr float table_width = 800;
constexpr float table_height = 600;
constexpr float row_height = 28;
constexpr float notch = 48;  // DIPs of one wheel notch
constexpr int frames_each_way = 200;
constexpr int rounds = 5;
constexpr int selections = 200;
constexpr int changes = 200;
constexpr int ends = 100;        // End pressed from the first row
constexpr int page_downs = 400;  // Page Down pressed one after the other from the first row

// A table over the synthetic adapter as the root of a fake host, laid out once.
class Bench {
public:
    explicit Bench(std::size_t rows) : adapter_(std::make_shared<SyntheticTableAdapter>(rows, row_height)) {
        auto table = std::make_unique<LazyTable>(table_height);
        table_ = table.get();
        table_->set_columns(SyntheticTableAdapter::columns());
        table_->set_adapter(adapter_);
        adapter_->attach(table_);
        host_.set_root(std::move(table));
        pass();
    }

    void pass() { host_.layout(table_width, table_height); }
    // A key pressed on the focused row, then the host's layout pass.
    void press(Key key) {
        KeyEvent event;
        event.key = key;
        host_.dispatch_key(event);
        pass();
    }
    // The keyboard's focus on the first row.
    void focus_first_row() { table_->shown_row(0)->request_focus(win32_ui::modern::FocusOrigin::keyboard); }
    LazyTable& table() { return *table_; }
    SyntheticTableAdapter& adapter() { return *adapter_; }
    std::size_t bound() const { return table_->body().visible_items().size(); }

private:
    FakeViewHost host_;
    std::shared_ptr<SyntheticTableAdapter> adapter_;
    LazyTable* table_;  // owned by the host
};

void scroll(std::size_t rows) {
    Bench bench(rows);
    bench.table().body().scroll_to_index(rows / 2);
    bench.pass();
    StepTimings timings;
    std::size_t most_bound = 0;
    const std::size_t binds_before = bench.adapter().counters().rows_bound;
    for (int round = 0; round < rounds; ++round) {
        for (const float direction : {1.0f, -1.0f}) {
            for (int frame = 0; frame < frames_each_way; ++frame) {
                timings.measure([&bench, direction] {
                    bench.table().body().scroll_by(direction * notch);
                    bench.pass();
                });
                most_bound = std::max(most_bound, bench.bound());
            }
        }
    }
    const std::size_t frames = timings.count();
    const double binds =
        static_cast<double>(bench.adapter().counters().rows_bound - binds_before) / static_cast<double>(frames);
    std::printf(
        "scroll rows=%zu viewport=%.0f row=%.0f bound=%zu created=%zu frames=%zu median_ms=%.3f p90_ms=%.3f "
        "binds_per_frame=%.2f\n",
        rows, bench.table().body().viewport_height(), row_height, most_bound, bench.adapter().counters().rows_created,
        frames, timings.percentile(0.5), timings.percentile(0.9), binds);
}

void select(std::size_t rows) {
    Bench bench(rows);
    bench.table().body().scroll_to_index(rows / 2);
    bench.pass();
    const std::size_t first = bench.table().body().anchor_index();
    StepTimings timings;
    for (int selection = 0; selection < selections; ++selection) {
        const std::size_t row = first + static_cast<std::size_t>(selection % 15);
        timings.measure([&bench, row] {
            bench.table().set_selection(row);
            bench.pass();
        });
    }
    std::printf("select rows=%zu median_ms=%.3f p90_ms=%.3f\n", rows, timings.percentile(0.5), timings.percentile(0.9));
}

void follow(std::size_t rows) {
    Bench bench(rows);
    bench.table().body().scroll_to_index(rows / 3);
    bench.pass();
    std::optional<std::size_t> reported;
    bench.table().on_selection_changed(
        [&reported](std::optional<std::size_t> row, std::optional<const void*>) { reported = row; });
    const std::size_t selected = bench.table().body().anchor_index() + 3;
    const void* key = SyntheticTableAdapter::key_of(bench.adapter().id_at(selected));
    bench.table().set_selection(selected);
    bench.pass();
    StepTimings timings;
    int followed = 0;
    for (int change = 0; change < changes; ++change) {
        reported.reset();
        timings.measure([&bench] {
            bench.adapter().reverse();  // notify_data_changed(true) with a row selected
            bench.pass();
        });
        const std::optional<std::size_t> now = bench.adapter().index_of_key(key);
        if (now && bench.table().selected_row() == now && bench.table().selected_key() == key && reported == now) {
            ++followed;
        }
    }
    std::printf("follow rows=%zu changes=%d followed=%d median_ms=%.3f p90_ms=%.3f\n", rows, changes, followed,
                timings.percentile(0.5), timings.percentile(0.9));
}

void keys(std::size_t rows) {
    Bench bench(rows);
    bench.focus_first_row();
    StepTimings end_timings;
    for (int press = 0; press < ends; ++press) {
        bench.press(Key::home);
        end_timings.measure([&bench] { bench.press(Key::end); });
    }
    const bool at_last = bench.table().selected_row() == rows - 1 && bench.table().body().is_at_end();
    bench.press(Key::home);
    StepTimings page_timings;
    std::size_t most_bound = 0;
    for (int press = 0; press < page_downs; ++press) {
        page_timings.measure([&bench] { bench.press(Key::page_down); });
        most_bound = std::max(most_bound, bench.bound());
    }
    std::printf(
        "keys rows=%zu end_median_ms=%.3f end_p90_ms=%.3f at_last=%d page_down_median_ms=%.3f page_down_p90_ms=%.3f "
        "rows_per_page=%zu reached=%zu bound=%zu created=%zu\n",
        rows, end_timings.percentile(0.5), end_timings.percentile(0.9), at_last ? 1 : 0, page_timings.percentile(0.5),
        page_timings.percentile(0.9), bench.table().body().page_items(), bench.table().selected_row().value_or(0),
        most_bound, bench.adapter().counters().rows_created);
}

}  // namespace

int main() {
    for (const std::size_t rows : {1000u, 1000000u}) {
        scroll(rows);
    }
    for (const std::size_t rows : {1000u, 1000000u}) {
        select(rows);
    }
    follow(100000);
    for (const std::size_t rows : {1000u, 1000000u}) {
        keys(rows);
    }
    return 0;
}
