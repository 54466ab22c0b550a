// Collecting the semantics snapshot from a view tree, and finding nodes by view id.
#include "win32_ui/platform/semantics_snapshot.h"

#include <utility>

#include "win32_ui/modern/view.h"

namespace win32_ui::modern {
namespace {

void collect_semantics(View& view, std::vector<SemanticsNode>& list) {
    if (view.layout_params().visibility != layout::Visibility::visible) {
        return;
    }
    Semantics semantics = view.semantics();
    std::vector<SemanticsNode>* children = &list;
    if (semantics.included) {
        const bool hides_children = semantics.hides_children;
        list.push_back({view.id(), &view, view.bounds_in_root(), std::move(semantics), {}});
        if (hides_children) {
            return;
        }
        children = &list.back().children;
    }
    // Collecting the children appends to `children` and deeper lists, never to `list`, so a
    // new node stays where it is while its own children are collected.
    view.for_each_child([children](View& child) { collect_semantics(child, *children); });
}

}  // namespace

const SemanticsNode* SemanticsNode::find(std::uint64_t node_id) const noexcept {
    if (id == node_id) {
        return this;
    }
    for (const SemanticsNode& child : children) {
        if (const SemanticsNode* found = child.find(node_id)) {
            return found;
        }
    }
    return nullptr;
}

void SemanticsSnapshot::rebuild(View* root, std::uint64_t generation) {
    std::vector<SemanticsNode> fresh;
    if (root != nullptr) {
        collect_semantics(*root, fresh);
    }
    std::swap(nodes_, fresh);
    generation_ = generation;
}

const SemanticsNode* SemanticsSnapshot::find(std::uint64_t id) const noexcept {
    for (const SemanticsNode& node : nodes_) {
        if (const SemanticsNode* found = node.find(id)) {
            return found;
        }
    }
    return nullptr;
}

}  // namespace win32_ui::modern
