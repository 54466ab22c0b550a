// The automation layer's flat tree: the role table, the pattern rules, runtime ids, and the
// comparison of two trees into the events a refresh raises.
#include "win32_ui/platform/automation_tree.h"

#include <gtest/gtest.h>

#include <cmath>
#include <initializer_list>
#include <limits>
#include <string>

namespace win32_ui::platform::windows::accessibility {
namespace {

using modern::Semantics;
using modern::SemanticsRole;
namespace action = modern::semantics_action;

AutomationNode node(std::uint64_t id, std::wstring name, std::uint64_t parent = 0,
                    std::initializer_list<std::uint64_t> children = {}) {
    AutomationNode result;
    result.id = id;
    result.parent_id = parent;
    result.bounds = {0, static_cast<float>(id) * 10, 100, 10};
    result.semantics.name = std::move(name);
    result.semantics.included = true;
    result.child_ids = children;
    return result;
}

AutomationTree tree_of(std::initializer_list<AutomationNode> nodes) {
    AutomationTree tree;
    for (const AutomationNode& each : nodes) {
        if (each.parent_id == 0) {
            tree.top_level_ids.push_back(each.id);
        }
        tree.nodes.emplace(each.id, each);
    }
    return tree;
}

// Three top-level nodes; node 2 has the child 4.
AutomationTree sample() {
    return tree_of({node(1, L"one"), node(2, L"two", 0, {4}), node(3, L"three"), node(4, L"four", 2)});
}

TEST(AutomationTreeTest, RolesGiveTheirClassNamesAndControlTypes) {
    struct Row {
        std::uint32_t role;
        const wchar_t* class_name;
        CONTROLTYPEID control_type;
    };
    const Row rows[] = {
        {0, L"win32_ui.View", 50025},
        {1, L"win32_ui.Group", 50026},
        {2, L"win32_ui.Text", 50020},
        {3, L"win32_ui.Image", 50006},
        {4, L"win32_ui.Button", 50000},
        {5, L"win32_ui.Switch", 50000},
        {6, L"win32_ui.CheckBox", 50002},
        {7, L"win32_ui.RadioButton", 50013},
        {8, L"win32_ui.Slider", 50015},
        {9, L"win32_ui.Edit", 50004},
        {10, L"win32_ui.ComboBox", 50003},
        {11, L"win32_ui.Status", 50020},
        {12, L"win32_ui.LoadingIndicator", 50012},
        {13, L"win32_ui.Separator", 50038},
        {14, L"win32_ui.Table", 50025},
        {15, L"win32_ui.TableRow", 50025},
        {16, L"win32_ui.TableColumnHeader", 50035},
        {17, L"win32_ui.TableCell", 50025},
        {18, L"win32_ui.Tree", 50023},
        {19, L"win32_ui.TreeItem", 50024},
        {20, L"win32_ui.NativeHost", 50025},
        {21, L"win32_ui.View", 50025},
        {0xFFFFFFFF, L"win32_ui.View", 50025},
    };
    for (const Row& row : rows) {
        const auto role = static_cast<SemanticsRole>(row.role);
        EXPECT_STREQ(role_class_name(role), row.class_name) << row.role;
        EXPECT_EQ(role_control_type(role), row.control_type) << row.role;
    }
}

TEST(AutomationTreeTest, PatternsFollowTheSemantics) {
    Semantics button;
    button.actions = action::invoke | action::focus;
    Semantics edit;
    edit.role = SemanticsRole::edit;
    Semantics slider;
    slider.has_range = true;
    Semantics tree_item;
    tree_item.expanded = false;
    Semantics check_box;
    check_box.actions = action::toggle;
    Semantics settable;
    settable.actions = action::set_value;

    const struct {
        const Semantics& semantics;
        PATTERNID supported;
    } rows[] = {{button, UIA_InvokePatternId},
                {edit, UIA_ValuePatternId},
                {settable, UIA_ValuePatternId},
                {slider, UIA_RangeValuePatternId},
                {tree_item, UIA_ExpandCollapsePatternId},
                {check_box, UIA_TogglePatternId}};
    const PATTERNID patterns[] = {UIA_InvokePatternId,         UIA_ValuePatternId,  UIA_RangeValuePatternId,
                                  UIA_ExpandCollapsePatternId, UIA_TogglePatternId, UIA_SelectionPatternId};
    for (const auto& row : rows) {
        for (const PATTERNID pattern : patterns) {
            EXPECT_EQ(supports_pattern(row.semantics, pattern), pattern == row.supported)
                << row.supported << " asked for " << pattern;
        }
    }
}

TEST(AutomationTreeTest, ReadOnlyNeedsTheSettingActionOfThePattern) {
    Semantics value;
    EXPECT_TRUE(is_read_only(value));
    value.actions = action::set_value;
    EXPECT_FALSE(is_read_only(value));
    value.read_only = true;
    EXPECT_TRUE(is_read_only(value));

    Semantics range;
    range.has_range = true;
    range.actions = action::set_value;  // not the range's action
    EXPECT_TRUE(is_read_only(range));
    range.actions = action::set_range_value;
    EXPECT_FALSE(is_read_only(range));
}

TEST(AutomationTreeTest, RuntimeIdsSplitTheIdIntoLowAndHighHalves) {
    EXPECT_EQ(runtime_id_of(42), (std::array<std::int32_t, 3>{3, 42, 0}));
    EXPECT_EQ(runtime_id_of((std::uint64_t{7} << 32) + 9), (std::array<std::int32_t, 3>{3, 9, 7}));
    EXPECT_EQ(runtime_id_of(0xFFFFFFFFFFFFFFFFull), (std::array<std::int32_t, 3>{3, -1, -1}));
}

TEST(AutomationTreeTest, TheFirstComparisonAfterAttachingFindsNothing) {
    const AutomationChangeSet changes = diff_automation_trees({}, sample(), false);
    EXPECT_FALSE(changes.has_changes);
    EXPECT_TRUE(changes.property_changes.empty());
}

TEST(AutomationTreeTest, EqualTreesHaveChangesButNoEvents) {
    const AutomationChangeSet changes = diff_automation_trees(sample(), sample(), true);
    EXPECT_TRUE(changes.has_changes);
    EXPECT_FALSE(changes.structure_changed);
    EXPECT_FALSE(changes.layout_changed);
    EXPECT_TRUE(changes.property_changes.empty());
}

TEST(AutomationTreeTest, ARenameIsOneNameChangeWithBothTexts) {
    AutomationTree renamed = sample();
    renamed.nodes[3].semantics.name = L"drei";
    const AutomationChangeSet changes = diff_automation_trees(sample(), renamed, true);
    ASSERT_EQ(changes.property_changes.size(), 1u);
    const PropertyChange& change = changes.property_changes[0];
    EXPECT_EQ(change.element_id, 3u);
    EXPECT_EQ(change.property_id, UIA_NamePropertyId);
    EXPECT_EQ(std::get<std::wstring>(change.old_value), L"three");
    EXPECT_EQ(std::get<std::wstring>(change.new_value), L"drei");
}

TEST(AutomationTreeTest, ARoleChangeIsControlTypeThenClassName) {
    AutomationTree changed = sample();
    changed.nodes[1].semantics.role = SemanticsRole::check_box;
    const AutomationChangeSet changes = diff_automation_trees(sample(), changed, true);
    ASSERT_EQ(changes.property_changes.size(), 2u);
    EXPECT_EQ(changes.property_changes[0].property_id, UIA_ControlTypePropertyId);
    EXPECT_EQ(std::get<std::int32_t>(changes.property_changes[0].new_value), UIA_CheckBoxControlTypeId);
    EXPECT_EQ(changes.property_changes[1].property_id, UIA_ClassNamePropertyId);
    EXPECT_EQ(std::get<std::wstring>(changes.property_changes[1].old_value), L"win32_ui.View");
    EXPECT_EQ(std::get<std::wstring>(changes.property_changes[1].new_value), L"win32_ui.CheckBox");
}

TEST(AutomationTreeTest, AFocusMoveChangesBothElementsAndNamesTheNewFocus) {
    AutomationTree before = sample();
    before.nodes[1].semantics.focused = true;
    AutomationTree after = sample();
    after.nodes[4].semantics.focused = true;
    const AutomationChangeSet changes = diff_automation_trees(before, after, true);
    EXPECT_EQ(changes.old_focus_id, 1u);
    EXPECT_EQ(changes.new_focus_id, 4u);
    ASSERT_EQ(changes.property_changes.size(), 2u);
    for (const PropertyChange& change : changes.property_changes) {
        EXPECT_EQ(change.property_id, UIA_HasKeyboardFocusPropertyId);
    }
    EXPECT_EQ(changes.property_changes[0].element_id, 1u);  // in tree order
    EXPECT_FALSE(std::get<bool>(changes.property_changes[0].new_value));
    EXPECT_TRUE(std::get<bool>(changes.property_changes[1].new_value));
}

TEST(AutomationTreeTest, StructureChangesWithEveryAddedMovedOrRemovedNode) {
    const auto structure_changed = [](const AutomationTree& after) {
        return diff_automation_trees(sample(), after, true).structure_changed;
    };
    EXPECT_TRUE(structure_changed(tree_of({node(1, L"one"), node(2, L"two", 0, {4}), node(4, L"four", 2)})));
    EXPECT_TRUE(structure_changed(tree_of({node(1, L"one"), node(2, L"two"), node(3, L"three"), node(4, L"four")})));
    // Same count and top level, but another id: the missing one is noticed.
    EXPECT_TRUE(
        structure_changed(tree_of({node(1, L"one"), node(2, L"two", 0, {5}), node(3, L"three"), node(5, L"five", 2)})));
    AutomationTree reordered = sample();
    std::swap(reordered.top_level_ids[0], reordered.top_level_ids[2]);
    EXPECT_TRUE(structure_changed(reordered));
}

TEST(AutomationTreeTest, LayoutChangesWithBoundsNaNsAndNativeWindows) {
    AutomationTree moved = sample();
    moved.nodes[4].bounds.y += 1;
    EXPECT_TRUE(diff_automation_trees(sample(), moved, true).layout_changed);

    AutomationTree unmeasured = sample();
    unmeasured.nodes[1].bounds.width = std::numeric_limits<float>::quiet_NaN();
    EXPECT_TRUE(diff_automation_trees(unmeasured, unmeasured, true).layout_changed);

    AutomationTree hosting = sample();
    hosting.nodes[3].native_window = reinterpret_cast<HWND>(0x1234);
    const AutomationChangeSet changes = diff_automation_trees(sample(), hosting, true);
    EXPECT_TRUE(changes.layout_changed);
    EXPECT_FALSE(changes.structure_changed);
}

TEST(AutomationTreeTest, StatePropertiesCarryThePatternValues) {
    AutomationTree before = sample();
    AutomationTree after = sample();
    after.nodes[1].semantics.toggle_state = true;
    after.nodes[2].semantics.expanded = true;
    before.nodes[3].semantics.has_range = after.nodes[3].semantics.has_range = true;
    before.nodes[3].semantics.range_value = 0.25;
    after.nodes[3].semantics.range_value = 0.75;
    after.nodes[4].semantics.value = L"typed";
    const AutomationChangeSet changes = diff_automation_trees(before, after, true);

    std::vector<std::string> seen;
    for (const PropertyChange& change : changes.property_changes) {
        seen.push_back(std::to_string(change.element_id) + " " + std::to_string(change.property_id));
    }
    EXPECT_EQ(seen, (std::vector<std::string>{"1 30086", "2 30070", "4 30045", "3 30047"}));
    EXPECT_EQ(std::get<std::int32_t>(changes.property_changes[0].old_value), ToggleState_Indeterminate);
    EXPECT_EQ(std::get<std::int32_t>(changes.property_changes[0].new_value), ToggleState_On);
    EXPECT_EQ(std::get<std::int32_t>(changes.property_changes[1].old_value), ExpandCollapseState_LeafNode);
    EXPECT_EQ(std::get<double>(changes.property_changes[3].new_value), 0.75);
}

TEST(AutomationTreeTest, ReadOnlyChangesNameThePatternTheElementHas) {
    AutomationTree before = sample();
    AutomationTree after = sample();
    after.nodes[1].semantics.actions = action::set_value;
    before.nodes[3].semantics.has_range = after.nodes[3].semantics.has_range = true;
    after.nodes[3].semantics.actions = action::set_range_value;
    const AutomationChangeSet changes = diff_automation_trees(before, after, true);
    ASSERT_EQ(changes.property_changes.size(), 2u);
    EXPECT_EQ(changes.property_changes[0].property_id, UIA_ValueIsReadOnlyPropertyId);
    EXPECT_EQ(changes.property_changes[1].property_id, UIA_RangeValueIsReadOnlyPropertyId);
    EXPECT_FALSE(std::get<bool>(changes.property_changes[1].new_value));
}

TEST(AutomationTreeTest, ValuesBecomeVariantsOfTheirKind) {
    VARIANT variant;
    ASSERT_TRUE(to_variant(AutomationValue(true), variant));
    EXPECT_EQ(variant.vt, VT_BOOL);
    EXPECT_EQ(variant.boolVal, VARIANT_TRUE);
    ASSERT_TRUE(to_variant(AutomationValue(std::int32_t{50000}), variant));
    EXPECT_EQ(variant.vt, VT_I4);
    EXPECT_EQ(variant.lVal, 50000);
    ASSERT_TRUE(to_variant(AutomationValue(0.5), variant));
    EXPECT_EQ(variant.vt, VT_R8);
    ASSERT_TRUE(to_variant(AutomationValue(std::wstring(L"名字")), variant));
    ASSERT_EQ(variant.vt, VT_BSTR);
    EXPECT_EQ(std::wstring(variant.bstrVal), L"名字");
    VariantClear(&variant);
}

}  // namespace
}  // namespace win32_ui::platform::windows::accessibility
