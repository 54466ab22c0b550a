// The semantics snapshot: which views become nodes, where their accessible descendants go, and
// finding nodes by view id.
#include "win32_ui/platform/semantics_snapshot.h"

#include <functional>
#include <memory>
#include <set>

#include <gtest/gtest.h>

#include "win32_ui/modern/stack_panel.h"

namespace win32_ui::modern {
namespace {

// A tree item: one node named after its content, whose descendants the node hides.
class TreeItem final : public ViewGroup {
protected:
    void describe_semantics(Semantics& semantics) const override {
        semantics.role = SemanticsRole::tree_item;
        semantics.included = true;
        semantics.hides_children = true;
    }
};

View* add_included(ViewGroup& parent, const wchar_t* name) {
    View* const view = parent.add_child(std::make_unique<View>());
    view->set_semantics_included(true);
    view->set_accessible_name(name);
    return view;
}

void hide(View& view, layout::Visibility visibility) {
    layout::LayoutParams params;
    params.visibility = visibility;
    view.set_layout_params(params);
}

TEST(SemanticsSnapshotTest, NullOrEmptyRootGivesAnEmptySnapshotWithTheGeneration) {
    SemanticsSnapshot snapshot;
    snapshot.rebuild(nullptr, 7);
    EXPECT_TRUE(snapshot.nodes().empty());
    EXPECT_EQ(snapshot.generation(), 7u);

    StackPanel empty(Orientation::vertical, 0.0f);
    snapshot.rebuild(&empty, 8);
    EXPECT_TRUE(snapshot.nodes().empty());
    EXPECT_EQ(snapshot.generation(), 8u);
}

TEST(SemanticsSnapshotTest, TransparentContainersPassTheirNodesUpAndConcealedOnesHideThem) {
    StackPanel root(Orientation::vertical, 0.0f);
    root.set_semantics_included(true);
    auto* const transparent =
        static_cast<StackPanel*>(root.add_child(std::make_unique<StackPanel>(Orientation::vertical, 0.0f)));
    View* const first = add_included(*transparent, L"first");
    View* const second = add_included(*transparent, L"second");
    for (const layout::Visibility visibility : {layout::Visibility::hidden, layout::Visibility::collapsed}) {
        auto* const concealed =
            static_cast<StackPanel*>(root.add_child(std::make_unique<StackPanel>(Orientation::vertical, 0.0f)));
        concealed->set_semantics_included(true);
        add_included(*concealed, L"concealed");
        hide(*concealed, visibility);
    }

    SemanticsSnapshot snapshot;
    snapshot.rebuild(&root, 1);
    ASSERT_EQ(snapshot.nodes().size(), 1u);
    const SemanticsNode& top = snapshot.nodes()[0];
    EXPECT_EQ(top.id, root.id());
    EXPECT_EQ(top.view, &root);
    ASSERT_EQ(top.children.size(), 2u);  // the transparent stack's two children, as siblings
    EXPECT_EQ(top.children[0].view, first);
    EXPECT_EQ(top.children[0].semantics.name, L"first");
    EXPECT_EQ(top.children[1].view, second);
    EXPECT_EQ(snapshot.find(transparent->id()), nullptr);
}

TEST(SemanticsSnapshotTest, ATreeItemIsOneNodeEvenWithIncludedContent) {
    StackPanel root(Orientation::vertical, 0.0f);
    auto* const item = static_cast<TreeItem*>(root.add_child(std::make_unique<TreeItem>()));
    View* const content = add_included(*item, L"content");

    SemanticsSnapshot snapshot;
    snapshot.rebuild(&root, 3);
    ASSERT_EQ(snapshot.nodes().size(), 1u);
    EXPECT_EQ(snapshot.nodes()[0].view, item);
    EXPECT_TRUE(snapshot.nodes()[0].children.empty());
    EXPECT_EQ(snapshot.find(content->id()), nullptr);
}

TEST(SemanticsSnapshotTest, NodesHaveDistinctIdsAndFindReachesEveryDepth) {
    StackPanel root(Orientation::vertical, 0.0f);
    root.set_semantics_included(true);
    auto* const group =
        static_cast<StackPanel*>(root.add_child(std::make_unique<StackPanel>(Orientation::vertical, 0.0f)));
    group->set_semantics_included(true);
    View* const deep = add_included(*group, L"deep");
    add_included(root, L"shallow");
    root.measure({0, 0, 100, 100}, {});
    root.arrange({0, 0, 100, 100}, {});

    SemanticsSnapshot snapshot;
    snapshot.rebuild(&root, 2);
    std::set<std::uint64_t> ids;
    const std::function<void(const SemanticsNode&)> walk = [&](const SemanticsNode& node) {
        EXPECT_TRUE(ids.insert(node.id).second) << node.id;
        for (const SemanticsNode& child : node.children) {
            walk(child);
        }
    };
    for (const SemanticsNode& node : snapshot.nodes()) {
        walk(node);
    }
    EXPECT_EQ(ids.size(), 4u);
    const SemanticsNode* const found = snapshot.find(deep->id());
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(found->semantics.name, L"deep");
    EXPECT_EQ(found->bounds, deep->bounds_in_root());
    EXPECT_EQ(snapshot.find(0), nullptr);
    EXPECT_EQ(snapshot.find(deep->id() + 1000), nullptr);
}

}  // namespace
}  // namespace win32_ui::modern
