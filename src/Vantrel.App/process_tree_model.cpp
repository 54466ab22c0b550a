// The process tree model: stable node ids, in-place updates, navigation and row views.
#include "Vantrel.App/process_tree_model.h"

#include <algorithm>
#include <cstdint>
#include <functional>
#include <iterator>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "Vantrel.App/cell_views.h"
#include "Vantrel.App/display_format.h"
#include "Vantrel.App/double_click.h"
#include "Vantrel.App/name_order.h"
#include "Vantrel.App/network_block_state.h"
#include "client/row_order.h"
#include "win32_ui/layout/grid_track.h"
#include "win32_ui/modern/button.h"
#include "win32_ui/modern/grid_panel.h"

namespace vantrel::ui {
namespace {

using win32_ui::layout::GridTrack;
using win32_ui::modern::Button;
using win32_ui::modern::GridCell;
using win32_ui::modern::GridPanel;
using win32_ui::modern::PointerAction;
using win32_ui::modern::PointerEvent;
using win32_ui::modern::TextStyle;
using win32_ui::modern::TreeTableRowView;
using win32_ui::ui::graphics::Point;

constexpr float row_height = 42;              // DIPs
constexpr float icon_size = 24;               // DIPs
constexpr float blocked_badge_room = 90;      // DIPs
constexpr float partial_badge_room = 132;     // DIPs
constexpr std::uint32_t name_command_id = 1;  // the button's own; the model handles its invocation
constexpr std::size_t text_cells = 5;         // pid, user, downloaded, uploaded, status

// A process's row in the tree. A press anywhere on it chooses its process (the tree item around
// it takes the focus, as the keyboard leaves it), and a double click outside the name, which
// activates on a single click, activates the process. The indentation with the expander stays
// the tree item's own.
class ProcessRow final : public TreeTableRowView {
public:
    using Activate = std::function<void(std::uint64_t node)>;

    ProcessRow(Activate activate, WaitClock& clock)
        : TreeTableRowView(row_height), activate_(std::move(activate)), clicks_(clock) {
        set_clickable(true);
    }

    // Gives the focus to the tree item that holds the row.
    void choose(win32_ui::modern::FocusOrigin origin) {
        if (View* const item = parent()) {
            item->request_focus(origin);
        }
    }

    bool hit_test(Point position, win32_ui::modern::HitTestResult& result) override {
        const float x = to_local(position).x;
        const bool mirrored = flow_direction() == win32_ui::layout::FlowDirection::right_to_left;
        if (mirrored ? x >= bounds().width - indentation() : x < indentation()) {
            return false;
        }
        return TreeTableRowView::hit_test(position, result);
    }

    bool dispatch_pointer_event(PointerEvent& event) override {
        TreeTableRowView::dispatch_pointer_event(event);
        if (!is_enabled()) {
            return event.handled;
        }
        const bool on_row = event.target == nullptr || event.target == this;
        switch (event.action) {
        case PointerAction::down:
            pressed_on_row_ = on_row;  // not on the name button, which acts on its own
            choose(win32_ui::modern::FocusOrigin::pointer);
            break;
        case PointerAction::up:
            if (pressed_on_row_ && clicks_.completes(static_cast<std::uintptr_t>(node()), event.position) &&
                activate_) {
                activate_(node());
            }
            break;
        default: return event.handled;
        }
        event.handled = true;
        if (event.target == nullptr) {
            event.target = this;
        }
        return true;
    }

private:
    Activate activate_;
    DoubleClick clicks_;
    bool pressed_on_row_ = false;
};

bool same_place(const client::ProcessTreeRow& row, const client::ProcessTreeRow& node) {
    return row.key == node.key && row.parent_key == node.parent_key;
}

bool process_matches(const client::ProcessTreeRow& row, const client::FoldedQuery& query) {
    return query.found_in(row.name) || query.found_in(std::to_string(row.process_id)) || query.found_in(row.image_path);
}

// Lists one parent's children as Windows lists names, those with equal names in the order they
// came. `names` is work space, kept from parent to parent. Children already in that order, as
// most are from one refresh to the next, are left where they are.
void order_by_name(std::span<client::ProcessTreeRow> siblings, std::vector<std::wstring>& names) {
    if (siblings.size() < 2) {
        return;
    }
    names.resize(siblings.size());
    for (std::size_t i = 0; i < siblings.size(); ++i) {
        names[i] = to_utf16(siblings[i].name);
    }
    bool ordered = true;
    for (std::size_t i = 1; i < names.size() && ordered; ++i) {
        ordered = compare_names(names[i - 1], names[i]) <= 0;
    }
    if (ordered) {
        return;
    }
    client::sort_rows_by_position(siblings, [&names](std::uint32_t left, std::uint32_t right) {
        const int order = compare_names(names[left], names[right]);
        return order != 0 ? order < 0 : left < right;
    });
}

// Lists the children of each parent as Windows lists names ("app2.exe" before "app10.exe"),
// after the rename of the system processes; rows keep their order between parents, and
// siblings with equal names their order by key.
void order_siblings_by_name(std::vector<client::ProcessTreeRow>& rows) {
    std::vector<std::wstring> names;
    for (auto first = rows.begin(); first != rows.end();) {
        const auto last = std::find_if(std::next(first), rows.end(), [&](const client::ProcessTreeRow& row) {
            return row.parent_key != first->parent_key;
        });
        order_by_name(std::span<client::ProcessTreeRow>(first, last), names);
        first = last;
    }
}

// The positions of nodes by their rows' keys, the first node with a key keeping it. Lives on the
// stack of one rebuild, which must not change the nodes meanwhile.
class NodeKeyIndex {
public:
    explicit NodeKeyIndex(const std::vector<ProcessTreeModel::Node>& nodes)
        : nodes_(&nodes), table_(nodes.size(), HashOfNode{&nodes}) {
        for (std::uint32_t position = 0; position < nodes.size(); ++position) {
            const std::string_view key = nodes[position].row.key;
            table_.insert(key_hash(key), position, KeyMatches{&nodes, key});
        }
    }

    std::optional<std::uint32_t> find(std::string_view key) const {
        return table_.find(key_hash(key), KeyMatches{nodes_, key});
    }

private:
    static std::uint64_t key_hash(std::string_view key) noexcept { return std::hash<std::string_view>{}(key); }

    struct HashOfNode {
        const std::vector<ProcessTreeModel::Node>* nodes;  // not owned
        std::uint64_t operator()(std::uint32_t position) const noexcept { return key_hash((*nodes)[position].row.key); }
    };
    struct KeyMatches {
        const std::vector<ProcessTreeModel::Node>* nodes;  // not owned
        std::string_view key;
        bool operator()(std::uint32_t position) const { return (*nodes)[position].row.key == key; }
    };

    const std::vector<ProcessTreeModel::Node>* nodes_;  // not owned
    PositionTable<HashOfNode> table_;
};

}  // namespace

std::vector<client::ProcessTreeRow> shown_process_rows(std::vector<client::ProcessTreeRow> rows,
                                                       std::wstring_view search, const TextProvider& text) {
    for (client::ProcessTreeRow& row : rows) {
        if (const wchar_t* key = system_application_name_key(row.application_key)) {
            std::string own = to_utf8(text ? text(key) : std::wstring(key));
            if (row.image_path.empty()) {
                row.name = own;
            }
            row.application_name = std::move(own);
        }
    }
    order_siblings_by_name(rows);
    if (search.empty()) {
        return rows;
    }
    const client::FoldedQuery query(to_utf8(search));
    std::unordered_map<std::string_view, std::size_t> row_of_key;
    row_of_key.reserve(rows.size());
    for (std::size_t i = 0; i < rows.size(); ++i) {
        row_of_key.try_emplace(rows[i].key, i);  // the first row with a key is the parent its children name
    }
    std::vector<bool> kept(rows.size(), false);
    for (std::size_t i = 0; i < rows.size(); ++i) {
        if (!process_matches(rows[i], query)) {
            continue;
        }
        // Up through the ancestors until one already kept; a cycle of parents ends there too.
        for (std::size_t at = i; !kept[at];) {
            kept[at] = true;
            const auto parent = row_of_key.find(rows[at].parent_key);
            if (parent == row_of_key.end()) {
                break;
            }
            at = parent->second;
        }
    }
    std::vector<client::ProcessTreeRow> shown;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        if (kept[i]) {
            shown.push_back(std::move(rows[i]));
        }
    }
    return shown;
}

ProcessTreeModel::ProcessTreeModel(std::shared_ptr<ApplicationIconCache> icons, WaitClock& clock)
    : icons_(std::move(icons)), clock_(&clock) {}

TreeChangeSet ProcessTreeModel::update(std::vector<client::ProcessTreeRow> rows,
                                       std::span<const client::NetworkPolicyRecord> policies) {
    PolicyIndex index(policies);
    TreeChangeSet changes;
    const bool same_structure =
        rows.size() == nodes_.size() &&
        std::equal(rows.begin(), rows.end(), nodes_.begin(),
                   [](const client::ProcessTreeRow& row, const Node& node) { return same_place(row, node.row); });
    if (!same_structure) {
        policies_ = std::move(index);
        rebuild(std::move(rows));
        changes.structure_changed = true;
        return changes;
    }
    for (std::size_t i = 0; i < rows.size(); ++i) {
        Node& node = nodes_[i];
        const NetworkBlockState before = policies_.match(node.row.application_key, node.row.image_path);
        const NetworkBlockState after = index.match(rows[i].application_key, rows[i].image_path);
        if (!(rows[i] == node.row) || before != after) {
            changes.changed_nodes.push_back(node.id);
        }
        std::swap(node.row, rows[i]);
    }
    policies_ = std::move(index);
    spare_rows_ = std::move(rows);
    return changes;
}

void ProcessTreeModel::rebuild(std::vector<client::ProcessTreeRow> rows) {
    // The new rows take the nodes' places and the rows they replace take the new rows' places,
    // which become the spare rows; the nodes keep their child lists. So a rebuild each second
    // allocates neither rows nor lists anew.
    const std::size_t count = rows.size();
    const std::size_t kept = std::min(count, nodes_.size());
    for (std::size_t i = 0; i < kept; ++i) {
        std::swap(nodes_[i].row, rows[i]);
    }
    for (std::size_t i = kept; i < nodes_.size(); ++i) {
        rows.push_back(std::move(nodes_[i].row));
    }
    nodes_.resize(count);
    for (std::size_t i = kept; i < count; ++i) {
        nodes_[i].row = std::move(rows[i]);
    }
    if (count > kept) {
        rows.resize(kept);  // past `kept`: what the new nodes took
    }
    spare_rows_ = std::move(rows);

    top_.clear();
    index_.reset(count);
    for (std::size_t position = 0; position < count; ++position) {
        Node& node = nodes_[position];
        std::uint64_t id = row_key_hash(node.row.key);
        // A collision takes the next free id.
        while (id == 0 || !index_.insert(id, static_cast<std::uint32_t>(position), NodeHasId{&nodes_, id}).second) {
            ++id;
        }
        node.id = id;
        node.parent = 0;
        node.children.clear();
    }
    const NodeKeyIndex position_of_key(nodes_);  // the first node with a key keeps it
    for (Node& node : nodes_) {
        const std::optional<std::uint32_t> parent = position_of_key.find(node.row.parent_key);
        if (parent && nodes_[*parent].id != node.id) {
            node.parent = nodes_[*parent].id;
            nodes_[*parent].children.push_back(node.id);
        } else {
            top_.push_back(node.id);
        }
    }
}

const ProcessTreeModel::Node* ProcessTreeModel::find(std::uint64_t id) const {
    const std::optional<std::uint32_t> position = index_.find(id, NodeHasId{&nodes_, id});
    return position ? &nodes_[*position] : nullptr;
}

const client::ProcessTreeRow* ProcessTreeModel::node_for(std::uint64_t id) const {
    const Node* node = find(id);
    return node == nullptr ? nullptr : &node->row;
}

void ProcessTreeModel::activate(std::uint64_t id) {
    const Node* node = find(id);
    if (node != nullptr && process_activated_) {
        process_activated_(node->row.process_id, node->row.creation_time_100ns);
    }
}

const std::vector<std::uint64_t>* ProcessTreeModel::children_of(std::uint64_t parent) const {
    if (parent == 0) {
        return &top_;
    }
    const Node* node = find(parent);
    return node == nullptr ? nullptr : &node->children;
}

std::optional<std::uint64_t> ProcessTreeModel::first_child(std::uint64_t parent) {
    const std::vector<std::uint64_t>* children = children_of(parent);
    return children == nullptr || children->empty() ? std::nullopt : std::optional(children->front());
}

std::optional<std::uint64_t> ProcessTreeModel::last_child(std::uint64_t parent) {
    const std::vector<std::uint64_t>* children = children_of(parent);
    return children == nullptr || children->empty() ? std::nullopt : std::optional(children->back());
}

std::optional<std::uint64_t> ProcessTreeModel::sibling(std::uint64_t id, std::ptrdiff_t step) const {
    const Node* node = find(id);
    if (node == nullptr) {
        return std::nullopt;
    }
    const std::vector<std::uint64_t>* siblings = children_of(node->parent);
    if (siblings == nullptr) {
        return std::nullopt;
    }
    const auto at = std::find(siblings->begin(), siblings->end(), id);
    if (at == siblings->end()) {
        return std::nullopt;
    }
    const std::ptrdiff_t position = (at - siblings->begin()) + step;
    if (position < 0 || position >= static_cast<std::ptrdiff_t>(siblings->size())) {
        return std::nullopt;
    }
    return (*siblings)[static_cast<std::size_t>(position)];
}

std::optional<std::uint64_t> ProcessTreeModel::next_sibling(std::uint64_t node) {
    return sibling(node, 1);
}

std::optional<std::uint64_t> ProcessTreeModel::previous_sibling(std::uint64_t node) {
    return sibling(node, -1);
}

std::uint64_t ProcessTreeModel::parent(std::uint64_t node) {
    const Node* found = find(node);
    return found == nullptr ? 0 : found->parent;
}

bool ProcessTreeModel::has_children(std::uint64_t node) {
    const std::vector<std::uint64_t>* children = children_of(node);
    return children != nullptr && !children->empty();
}

bool ProcessTreeModel::contains(std::uint64_t node) {
    return node == 0 || find(node) != nullptr;
}

std::unique_ptr<TreeTableRowView> ProcessTreeModel::create_row_view(std::uint32_t) {
    auto row = std::make_unique<ProcessRow>([this](std::uint64_t node) { activate(node); }, *clock_);
    ProcessRow* view = row.get();
    row->set_context_handler([this, view](PointerEvent& event) {
        if (!context_callback_ || find(view->node()) == nullptr) {
            return false;
        }
        // The menu acts on the process it opened for, which is then the chosen one too.
        view->choose(event.device == win32_ui::modern::PointerDevice::keyboard
                         ? win32_ui::modern::FocusOrigin::keyboard
                         : win32_ui::modern::FocusOrigin::pointer);
        context_callback_(view->node(), event.position);
        return true;
    });

    auto grid = std::make_unique<GridPanel>(std::vector<GridTrack>{GridTrack::star(1), GridTrack::fixed(0)},
                                            std::vector<GridTrack>{GridTrack::fixed(row_height)}, 0.0f, 0.0f,
                                            win32_ui::ui::graphics::Thickness{});
    auto name = std::make_unique<Button>(name_command_id, std::wstring());
    name->set_flat(true);
    name->set_framed(false);
    name->set_text_style(TextStyle::body);
    name->set_text_alignment(0);
    // The keyboard's stop is the row: Enter there activates as a click on the name does.
    name->set_focusable(false);
    const Button* button = name.get();
    buttons_[button] = 0;
    name->on_invoked([this, button] {
        if (const auto bound = buttons_.find(button); bound != buttons_.end()) {
            activate(bound->second);
        }
    });
    grid->add_child(std::move(name), GridCell{0, 0});
    grid->add_child(std::make_unique<NetworkBadge>(), GridCell{1, 0});
    row->add_cell(std::move(grid));
    for (std::size_t i = 0; i < text_cells; ++i) {
        row->add_cell(std::make_unique<SemanticText>(std::wstring(), SemanticKind::plain, TextStyle::body));
    }
    return row;
}

void ProcessTreeModel::bind_row(TreeTableRowView& view, std::uint64_t id) {
    const Node* node = find(id);
    auto* grid = dynamic_cast<GridPanel*>(view.cell_content(0));
    if (node == nullptr || grid == nullptr) {
        return;
    }
    const client::ProcessTreeRow& row = node->row;
    auto* name = dynamic_cast<Button*>(grid->child_at(0));
    auto* badge = dynamic_cast<NetworkBadge*>(grid->child_at(1));
    if (name == nullptr || badge == nullptr) {
        return;
    }
    const std::wstring display_name = to_utf16(row.name);
    buttons_[name] = id;
    name->set_plain_text(display_name);
    if (icons_) {
        const Image icon = icons_->icon_for(row.icon_path, row.image_path);
        name->set_icons(icon, icon);
        name->set_icon_size(icon_size);
    }

    const NetworkBlockState state = policies_.match(row.application_key, row.image_path);
    const float badge_room = state == NetworkBlockState::none      ? 0
                             : state == NetworkBlockState::blocked ? blocked_badge_room
                                                                   : partial_badge_room;
    grid->set_columns({GridTrack::star(1), GridTrack::fixed(badge_room)});
    badge->set_state_and_text(state, state == NetworkBlockState::none ? std::wstring()
                                     : state == NetworkBlockState::blocked
                                         ? lookup(L"status.network_blocked", L"Blocked")
                                         : lookup(L"status.network_partial", L"Partially blocked"));

    const struct {
        std::wstring text;
        SemanticKind kind;
    } cells[text_cells] = {
        {std::to_wstring(row.process_id), SemanticKind::secondary},
        {to_utf16(row.user_name), SemanticKind::secondary},
        {format_bytes(row.bytes_received), SemanticKind::downloaded},
        {format_bytes(row.bytes_sent), SemanticKind::uploaded},
        {row.exited ? lookup(L"status.ended", L"Ended") : lookup(L"status.running", L"Running"),
         row.exited ? SemanticKind::inactive : SemanticKind::active},
    };
    for (std::size_t i = 0; i < text_cells; ++i) {
        if (auto* text = dynamic_cast<SemanticText*>(view.cell_content(i + 1))) {
            text->set_plain_text(cells[i].text);
            text->set_kind(cells[i].kind);
        }
    }
    view.set_accessible_name(display_name);
}

std::wstring ProcessTreeModel::lookup(const wchar_t* key, const wchar_t* english) const {
    return text_ ? text_(key) : std::wstring(english);
}

}  // namespace vantrel::ui
