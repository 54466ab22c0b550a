// The accessibility tree of a view tree as plain records, collected on the UI thread so that
// the automation layer never walks live views.
#pragma once

#include <cstdint>
#include <vector>

#include "win32_ui/graphics/geometry.h"
#include "win32_ui/modern/semantics.h"

namespace win32_ui::modern {

class View;

// One accessible element: what its view described at collection time.
struct SemanticsNode {
    std::uint64_t id = 0;       // the view's id
    View* view = nullptr;       // not owned; valid only until the tree changes (compare generations)
    ui::graphics::Rect bounds;  // root layout DIPs
    Semantics semantics;
    std::vector<SemanticsNode> children;  // accessible descendants in tree order

    // This node or the first one in its subtree (depth first) with the id; null when none.
    const SemanticsNode* find(std::uint64_t node_id) const noexcept;
};

// Owned by the view root, rebuilt there when its semantics generation advanced; immutable
// between rebuilds. UI thread only.
class SemanticsSnapshot {
public:
    // Collects the tree of `root` (nothing for null) and stores the generation. Hidden and
    // collapsed views contribute nothing; a view that is not included passes its accessible
    // descendants up to the nearest included ancestor; a view that hides its descendants
    // ends its branch.
    void rebuild(View* root, std::uint64_t generation);

    const std::vector<SemanticsNode>& nodes() const noexcept { return nodes_; }
    std::uint64_t generation() const noexcept { return generation_; }
    const SemanticsNode* find(std::uint64_t id) const noexcept;

private:
    std::vector<SemanticsNode> nodes_;
    std::uint64_t generation_ = 0;
};

}  // namespace win32_ui::modern
