// The node source of the processes page: the processes that used the network nested under
// their parents, under node ids that stay stable between refreshes, with the change set that
// tells the tree which nodes to rebind, and row views with a clickable process name, its icon
// and network badge, the id, user, byte totals and status.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "Vantrel.App/application_icon_cache.h"
#include "Vantrel.App/network_block_state.h"
#include "Vantrel.App/string_table.h"
#include "base/position_table.h"
#include "base/wait_clock.h"
#include "client/process_rows.h"
#include "client/query_records.h"
#include "win32_ui/graphics/geometry.h"
#include "win32_ui/modern/lazy_tree_table.h"

namespace win32_ui::modern {
class Button;
}

namespace vantrel::ui {

// What an update changed: the structure (the tree reloads), or the nodes to rebind.
struct TreeChangeSet {
    bool structure_changed = false;
    std::vector<std::uint64_t> changed_nodes;  // empty when the structure changed
};

// The rows the processes page shows of `rows` (as build_process_rows orders them): processes
// of the built-in system applications without an image take the desktop's own name in the
// window's language; with a search text, only the processes whose name, decimal id or image
// path holds it (ASCII letters in either case) stay, each with its ancestors, so that the
// tree stays whole. The children of a parent list as Windows lists names (compare_names);
// the order between parents is kept.
std::vector<client::ProcessTreeRow> shown_process_rows(std::vector<client::ProcessTreeRow> rows,
                                                       std::wstring_view search, const TextProvider& text);

// Shared by the processes window and its tree table; UI thread only.
class ProcessTreeModel final : public win32_ui::modern::LazyTreeTableAdapter {
public:
    using ProcessActivated = std::function<void(std::uint32_t process_id, std::uint64_t creation_time)>;
    using ContextCallback = std::function<void(std::uint64_t node, win32_ui::ui::graphics::Point position)>;

    struct Node {
        client::ProcessTreeRow row;
        std::uint64_t id = 0;                 // never 0
        std::uint64_t parent = 0;             // 0 at the top level
        std::vector<std::uint64_t> children;  // in row order
    };

    // The clock times double clicks; it is not owned and must outlive the model.
    explicit ProcessTreeModel(std::shared_ptr<ApplicationIconCache> icons, WaitClock& clock = steady_wait_clock());
    ProcessTreeModel(const ProcessTreeModel&) = delete;  // its index points at its own nodes
    ProcessTreeModel& operator=(const ProcessTreeModel&) = delete;

    void set_text_provider(TextProvider provider) { text_ = std::move(provider); }
    void on_process_activated(ProcessActivated callback) { process_activated_ = std::move(callback); }
    void on_context_menu(ContextCallback callback) { context_callback_ = std::move(callback); }

    // Rows keeping their keys and parents update in place and report the nodes whose row or
    // network state changed; any other change rebuilds the tree.
    TreeChangeSet update(std::vector<client::ProcessTreeRow> rows,
                         std::span<const client::NetworkPolicyRecord> policies);
    // The rows the last update replaced, for the next refresh to build its rows over
    // (build_process_rows' `recycled`); empty after the first call.
    std::vector<client::ProcessTreeRow> take_spare_rows() noexcept { return std::move(spare_rows_); }
    const client::ProcessTreeRow* node_for(std::uint64_t id) const;
    // Reports the node's process activated, as a click on its name or a double click on its
    // row does; nothing for a node the model does not hold.
    void activate(std::uint64_t id);

    std::optional<std::uint64_t> first_child(std::uint64_t parent) override;
    std::optional<std::uint64_t> last_child(std::uint64_t parent) override;
    std::optional<std::uint64_t> next_sibling(std::uint64_t node) override;
    std::optional<std::uint64_t> previous_sibling(std::uint64_t node) override;
    std::uint64_t parent(std::uint64_t node) override;
    bool has_children(std::uint64_t node) override;
    bool contains(std::uint64_t node) override;
    std::uint32_t node_view_type(std::uint64_t) override { return 0; }
    bool can_load_children(std::uint64_t) override { return false; }
    void load_children(std::uint64_t) override {}
    std::unique_ptr<win32_ui::modern::TreeTableRowView> create_row_view(std::uint32_t view_type) override;
    void bind_row(win32_ui::modern::TreeTableRowView& row, std::uint64_t node) override;

private:
    // Node ids are hashes already: they pick the index's slots as they are.
    struct IdOfNode {
        const std::vector<Node>* nodes;  // not owned: the model's own
        std::uint64_t operator()(std::uint32_t position) const noexcept { return (*nodes)[position].id; }
    };
    struct NodeHasId {
        const std::vector<Node>* nodes;  // not owned: the model's own
        std::uint64_t id;
        bool operator()(std::uint32_t position) const noexcept { return (*nodes)[position].id == id; }
    };

    const Node* find(std::uint64_t id) const;
    // The children of `parent` (the top list for 0); null for an unknown node.
    const std::vector<std::uint64_t>* children_of(std::uint64_t parent) const;
    // The neighbour `step` places away in the node's sibling list.
    std::optional<std::uint64_t> sibling(std::uint64_t node, std::ptrdiff_t step) const;
    void rebuild(std::vector<client::ProcessTreeRow> rows);
    std::wstring lookup(const wchar_t* key, const wchar_t* english) const;

    std::vector<Node> nodes_;  // in the order of the last rebuild's rows
    std::vector<std::uint64_t> top_;
    PositionTable<IdOfNode> index_{0, IdOfNode{&nodes_}};                         // node id -> position in nodes_
    std::unordered_map<const win32_ui::modern::Button*, std::uint64_t> buttons_;  // name button -> bound node
    TextProvider text_;
    ProcessActivated process_activated_;
    ContextCallback context_callback_;
    std::shared_ptr<ApplicationIconCache> icons_;
    WaitClock* clock_;                                // not owned
    PolicyIndex policies_;                            // of the last update, for the badges
    std::vector<client::ProcessTreeRow> spare_rows_;  // replaced by the last update
};

}  // namespace vantrel::ui
