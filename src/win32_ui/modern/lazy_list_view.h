// The virtualised vertical list: it shows a window of an arbitrarily long sequence of items
// that an adapter describes, binds pooled item views only to the items in and near the
// viewport, and scrolls by an anchor item plus an offset into it, so that no total height is
// ever computed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "win32_ui/layout/layout_context.h"
#include "win32_ui/modern/lazy_viewport.h"

namespace win32_ui::modern {

// The items of a LazyListView, implemented by its user; the list holds it by shared ownership
// and calls it on the UI thread only. An item's key is an opaque identity, compared for
// equality and never dereferenced; null stands for no item.
class LazyListAdapter {
public:
    virtual ~LazyListAdapter() = default;

    virtual std::size_t item_count() = 0;
    virtual const void* item_key(std::size_t index) = 0;
    // Views of one type are interchangeable: the list recycles them per type.
    virtual std::uint32_t item_view_type(std::size_t index) = 0;
    virtual std::unique_ptr<View> create_item_view(std::uint32_t view_type) = 0;  // new and unbound
    virtual void bind_item_view(View& view, std::size_t index) = 0;               // makes a pooled view show the item
    virtual bool can_load_more(std::size_t item_count) = 0;
    // Appends items; the adapter reports them with notify_data_changed. An exception thrown
    // here is swallowed and the list asks again at a later pass.
    virtual void load_more() = 0;
    virtual std::optional<std::size_t> index_of_key(const void* key) = 0;
    // The item the user chose (a table's selected row), which a focus coming back to the list
    // lands on; none: the item last focused.
    virtual std::optional<std::size_t> chosen_index() { return std::nullopt; }
};

// The items [first, first + count) of a sequence.
struct ItemRange {
    std::size_t first = 0;
    std::size_t count = 0;
    friend bool operator==(const ItemRange&, const ItemRange&) = default;
};

// What a change of the items did to their set, as far as the adapter can tell: the runs of
// items that are new, by their indexes after the change, and of those that went, by their
// indexes before it, each run ascending and apart from the others. Every other item stayed,
// at its old index or another. Empty: none came or went, or the adapter cannot tell.
struct ItemSetChange {
    std::vector<ItemRange> inserted;
    std::vector<ItemRange> removed;
};

// One pooled item view with its binding. Slots are never removed while the list lives; a
// slot's position in LazyListView::slots is its number.
struct RecycleSlot {
    View* view = nullptr;  // owned by the list's container
    std::uint32_t view_type = 0;
    std::size_t index = 0;  // the item shown; meaningful only when bound
    bool bound = false;
    const void* key = nullptr;  // the item's key when it was bound
    bool in_use = false;        // laid out by the last pass
    bool stale = false;         // must be bound again even if index and key still match
};

// An item laid out by the last pass, in ascending item order.
struct VisibleItem {
    std::size_t slot = 0;
    float y = 0;  // DIPs from the viewport top to the item's top; negative above it
    float height = 0;
};

// Items are laid out in passes: only those within the viewport and 96 DIP above and below it
// are measured and bound. Wheel scrolling animates on the host's clock; keys, touch drags and
// programmatic scrolls move at once. A pooled view that holds the focus keeps its item, shown
// or not, while the item lives. An adapter is installed once and never replaced. Owned by its
// parent group; UI thread only.
class LazyListView : public detail::LazyViewport {
public:
    explicit LazyListView(float height);  // the height used when the constraints give none
    ~LazyListView() override;

    // Throws std::invalid_argument "replace the LazyListView to change Adapter implementations"
    // for a different adapter once one is installed, and "LazyListView Adapter cannot be
    // cleared" for null.
    void set_adapter(std::shared_ptr<LazyListAdapter> adapter);
    // The item sequence changed: every binding is dropped, but a view that holds the focus or a
    // press follows its item's key. Keeping the position keeps the viewport where it was, as
    // far from the top as before, and lets a wheel's scroll under way run on; only the items
    // `change` says came or went above the viewport top move it, by as many items, so that the
    // item at the top stays there. Items that only moved never move the viewport: the list
    // shows the items flowing through it and follows none. A list showing its very top keeps
    // showing it. Not keeping the position shows the top.
    void notify_data_changed(bool keep_position, const ItemSetChange& change = {});
    // Items in [first, first + count) changed their content; costs one step per pooled view,
    // never one per item.
    void invalidate_items(std::size_t first, std::size_t count);

    bool scroll_by(float delta) override;
    // Brings the item fully into view (at the top when it was not laid out).
    bool scroll_to_index(std::size_t index);
    // Brings the item wholly into view with the least scrolling and lays the list out at once,
    // so that its view can take the focus: an item that was not laid out comes in at the top
    // when it lies above the first one shown, else at the bottom. False without an adapter or
    // for an index past the end.
    bool reveal(std::size_t index);
    // The items a Page Up or Page Down moves by: those wholly in view, at least 1.
    std::size_t page_items() const { return rows_per_page(); }
    // The first item wholly in view (partly, when none is); none when nothing is laid out.
    std::optional<std::size_t> first_item_in_view() const;
    // The view the last pass laid out for the item, while still bound to it; else null.
    View* shown_view(std::size_t index) const noexcept;

    std::size_t anchor_index() const noexcept { return anchor_index_; }  // at or above the viewport top
    float anchor_offset() const noexcept { return anchor_offset_; }      // DIPs of it above the top
    bool is_at_end() const noexcept { return at_end_; }
    float viewport_height() const noexcept { return pass_height_; }  // of the last pass
    const std::vector<VisibleItem>& visible_items() const noexcept { return visible_; }
    const std::vector<RecycleSlot>& slots() const noexcept { return slots_; }

    // Up and Down scroll 48 DIP, Page Up and Page Down a viewport, Home and End to either end.
    bool on_key(KeyEvent& event) override;

protected:
    bool accepts_wheel(float delta, bool idle) override;
    void on_mouse_press() override;  // focuses the list
    void visit_laid_out_rows(const std::function<bool(const LaidOutRow&)>& visit) const override;
    // The view of the item last focused, else of the selected item.
    View* current_item_view() const override;
    bool has_keyboard_item() const override { return focused_key_ != nullptr; }
    void item_focused(View& item, FocusOrigin origin) override;
    View* chosen_item_view() override;
    void scroll_to_row_position(float rows) override;
    void layout_items(float width, float height, const layout::LayoutContext& context) override;
    bool needs_layout_pass(float height, const layout::LayoutContext& context) const override;
    bool laid_out_at(float width, float height) const noexcept override;
    RowExtent row_extent() override;
    bool overflows() override;  // the items do not all fit
    void visit_idle_rows(const std::function<void(View&)>& visit) const override;

private:
    struct RecyclePool;
    struct FillResult {
        float bottom = 0;           // DIPs below the viewport top
        bool reached_last = false;  // the last item was laid out
    };

    void keep_busy_bindings();  // on a data change: busy views follow their keys
    // The anchor's index once the items `change` names came and went above it.
    std::size_t anchor_after(const ItemSetChange& change) const noexcept;
    // Puts the item at the top at the next pass, dropping any scroll under way.
    void jump_to(std::size_t index);
    void apply_pending_delta(float delta, std::size_t count);
    FillResult fill(std::size_t count, float height);
    void prefetch_above();
    void finish_pass(std::size_t count);
    float measure_item(std::size_t slot);

    void begin_frame();
    std::size_t obtain_slot(std::size_t index, bool mark_in_use);
    std::optional<std::size_t> bound_slot(std::size_t index, const std::uint32_t* view_type, const void* key) const;
    std::optional<std::size_t> take_free_slot(std::uint32_t view_type);
    void bind_slot(std::size_t slot, std::size_t index, const void* key);  // through the adapter
    std::size_t create_slot(std::uint32_t view_type);
    void forget_binding(std::size_t slot);
    bool is_busy(const View& view) const;
    void maybe_load_more(std::size_t count);
    void invalidate_cached_size();
    void unbind_all();

    std::shared_ptr<LazyListAdapter> adapter_;
    std::vector<RecycleSlot> slots_;
    std::vector<VisibleItem> visible_;
    std::unique_ptr<RecyclePool> pool_;
    std::size_t anchor_index_ = 0;
    float anchor_offset_ = 0;   // DIPs, >= 0
    float pending_delta_ = 0;   // DIPs requested but not yet applied by a pass
    float cached_width_ = -1;   // of the last pass; -1: none
    float cached_height_ = -1;  // of the last pass; -1: none
    float pass_height_ = 0;     // DIPs the last pass had for the items, kept when the cache is dropped
    layout::LayoutContext cached_context_;
    bool layout_valid_ = false;
    bool at_end_ = false;                // the last item's bottom is on the viewport bottom
    bool load_requested_ = false;        // load_more was called since the last data change
    bool rows_moved_ = false;            // the items changed since the last pass
    const void* focused_key_ = nullptr;  // the key of the item last focused; null: none
};

}  // namespace win32_ui::modern
