// A stage for the tree tests: a tree spelled out node by node, whose content views are as high
// as each node asks, and a lazy tree over it as the root of a fake host.
#pragma once

#include <algorithm>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "support/modern/fake_view_host.h"
#include "win32_ui/modern/lazy_tree_view.h"
#include "win32_ui/modern/tree_item_view.h"

namespace win32_ui::modern::testing {

// The text of the std::invalid_argument the action throws; "no error" when it throws none.
template <typename Action>
std::string invalid_argument_text(Action&& action) {
    try {
        action();
    } catch (const std::invalid_argument& failure) {
        return failure.what();
    }
    return "no error";
}

// A content view as high as its node asks, named after the node.
class NodeView final : public View {
public:
    void show(std::uint64_t shown_node, std::uint64_t shown_depth, float shown_height) {
        node = shown_node;
        depth = shown_depth;
        height = shown_height;
        set_accessible_name(L"node " + std::to_wstring(shown_node));
        invalidate_layout();
    }

    std::uint64_t node = 0;
    std::uint64_t depth = 0;
    float height = 20;

protected:
    ui::graphics::Size measure_override(const ui::graphics::SizeConstraints& constraints,
                                        const layout::LayoutContext&) override {
        return constraints.constrain({constraints.max_width, height});
    }
};

// Each node lists its children (node 0 the top level); a node in `loadable` answers
// can_load_children with true, and shows its children only once loaded; asking for the next
// sibling of a node in `failing` throws std::runtime_error. Nodes are 20 DIP high unless
// `heights` says otherwise. Single thread.
class ListedTreeAdapter final : public LazyTreeAdapter {
public:
    void add(std::uint64_t parent, const std::vector<std::uint64_t>& kids) {
        for (const std::uint64_t kid : kids) {
            children[parent].push_back(kid);
            parents[kid] = parent;
        }
    }
    // Moves the node (with its subtree) to the end of another parent's children.
    void move(std::uint64_t node, std::uint64_t new_parent) {
        std::erase(children[parents.at(node)], node);
        add(new_parent, {node});
    }

    std::map<std::uint64_t, std::vector<std::uint64_t>> children;
    std::map<std::uint64_t, std::uint64_t> parents;
    std::map<std::uint64_t, float> heights;
    std::set<std::uint64_t> loadable;
    std::set<std::uint64_t> loaded;
    std::set<std::uint64_t> failing;
    std::vector<std::uint64_t> loads;  // load_children calls, in order
    bool null_views = false;
    int created = 0;
    int bound = 0;

    std::optional<std::uint64_t> first_child(std::uint64_t parent) override {
        const std::vector<std::uint64_t>& kids = shown_children(parent);
        return kids.empty() ? std::nullopt : std::optional<std::uint64_t>(kids.front());
    }
    std::optional<std::uint64_t> last_child(std::uint64_t parent) override {
        const std::vector<std::uint64_t>& kids = shown_children(parent);
        return kids.empty() ? std::nullopt : std::optional<std::uint64_t>(kids.back());
    }
    std::optional<std::uint64_t> next_sibling(std::uint64_t node) override {
        if (failing.contains(node)) {
            throw std::runtime_error("the adapter failed");
        }
        return sibling(node, 1);
    }
    std::optional<std::uint64_t> previous_sibling(std::uint64_t node) override { return sibling(node, -1); }
    std::uint64_t parent(std::uint64_t node) override { return parents.at(node); }
    bool has_children(std::uint64_t node) override { return !children[node].empty() || loadable.contains(node); }
    bool contains(std::uint64_t node) override { return parents.contains(node); }
    std::uint32_t node_view_type(std::uint64_t) override { return 0; }
    std::unique_ptr<View> create_node_view(std::uint32_t) override {
        ++created;
        return null_views ? nullptr : std::make_unique<NodeView>();
    }
    void bind_node_at_depth(View& view, std::uint64_t node, std::uint64_t depth) override {
        ++bound;
        const auto height = heights.find(node);
        static_cast<NodeView&>(view).show(node, depth, height != heights.end() ? height->second : 20.0f);
    }
    bool can_load_children(std::uint64_t node) override { return loadable.contains(node); }
    void load_children(std::uint64_t node) override {
        loads.push_back(node);
        loaded.insert(node);
    }

private:
    const std::vector<std::uint64_t>& shown_children(std::uint64_t node) {
        static const std::vector<std::uint64_t> none;
        return loadable.contains(node) && !loaded.contains(node) ? none : children[node];
    }
    std::optional<std::uint64_t> sibling(std::uint64_t node, int step) {
        const std::vector<std::uint64_t>& kids = children[parents.at(node)];
        const auto at = std::find(kids.begin(), kids.end(), node);
        const std::ptrdiff_t index = (at - kids.begin()) + step;
        if (at == kids.end() || index < 0 || index >= static_cast<std::ptrdiff_t>(kids.size())) {
            return std::nullopt;
        }
        return kids[static_cast<std::size_t>(index)];
    }
};

// A tree 200 DIP wide whose viewport is 100 DIP high, as the root of a fake host.
struct TreeStage {
    TreeStage() : adapter(std::make_shared<ListedTreeAdapter>()) {
        auto made = std::make_unique<LazyTreeView>(100);
        tree = made.get();
        host.set_root(std::move(made));
    }

    void install() { tree->set_adapter(adapter); }
    void layout(bool right_to_left = false) {
        layout::LayoutContext context;
        context.flow_direction =
            right_to_left ? layout::FlowDirection::right_to_left : layout::FlowDirection::left_to_right;
        host.layout(200, 100, context);
    }

    // The node and top of every laid-out row, top first.
    std::vector<std::uint64_t> shown() const {
        std::vector<std::uint64_t> nodes;
        for (const VisibleTreeRow& row : tree->rows()) {
            nodes.push_back(tree->slots()[row.slot].node);
        }
        return nodes;
    }
    std::vector<float> tops() const {
        std::vector<float> ys;
        for (const VisibleTreeRow& row : tree->rows()) {
            ys.push_back(row.y);
        }
        return ys;
    }
    detail::TreeItemView& item_of(std::uint64_t node) const {
        detail::TreeItemView* const item = tree->shown_item(node);
        if (item == nullptr) {
            throw std::logic_error("not shown");
        }
        return *item;
    }

    vantrel::testing::FakeViewHost host;
    LazyTreeView* tree = nullptr;  // owned by the host
    std::shared_ptr<ListedTreeAdapter> adapter;
};

}  // namespace win32_ui::modern::testing
