// Flattening a semantics snapshot, comparing two flat trees, and the role and pattern tables.
#include "win32_ui/platform/automation_tree.h"

#include <array>
#include <utility>

#include "win32_ui/platform/native_host.h"
#include "win32_ui/platform/semantics_snapshot.h"

namespace win32_ui::platform::windows::accessibility {

using modern::Semantics;
using modern::SemanticsRole;
namespace semantics_action = modern::semantics_action;

namespace {

struct RoleEntry {
    const wchar_t* class_name;
    CONTROLTYPEID control_type;
};

// Indexed by SemanticsRole.
constexpr std::array<RoleEntry, 21> role_table{{
    {L"win32_ui.View", UIA_CustomControlTypeId},
    {L"win32_ui.Group", UIA_GroupControlTypeId},
    {L"win32_ui.Text", UIA_TextControlTypeId},
    {L"win32_ui.Image", UIA_ImageControlTypeId},
    {L"win32_ui.Button", UIA_ButtonControlTypeId},
    {L"win32_ui.Switch", UIA_ButtonControlTypeId},
    {L"win32_ui.CheckBox", UIA_CheckBoxControlTypeId},
    {L"win32_ui.RadioButton", UIA_RadioButtonControlTypeId},
    {L"win32_ui.Slider", UIA_SliderControlTypeId},
    {L"win32_ui.Edit", UIA_EditControlTypeId},
    {L"win32_ui.ComboBox", UIA_ComboBoxControlTypeId},
    {L"win32_ui.Status", UIA_TextControlTypeId},
    {L"win32_ui.LoadingIndicator", UIA_ProgressBarControlTypeId},
    {L"win32_ui.Separator", UIA_SeparatorControlTypeId},
    {L"win32_ui.Table", UIA_CustomControlTypeId},
    {L"win32_ui.TableRow", UIA_CustomControlTypeId},
    {L"win32_ui.TableColumnHeader", UIA_HeaderItemControlTypeId},
    {L"win32_ui.TableCell", UIA_CustomControlTypeId},
    {L"win32_ui.Tree", UIA_TreeControlTypeId},
    {L"win32_ui.TreeItem", UIA_TreeItemControlTypeId},
    {L"win32_ui.NativeHost", UIA_CustomControlTypeId},
}};

const RoleEntry& role_entry(SemanticsRole role) {
    const auto index = static_cast<std::uint32_t>(role);
    return index < role_table.size() ? role_table[index] : role_table[0];
}

void flatten_node(const modern::SemanticsNode& source, std::uint64_t parent_id, AutomationTree& tree) {
    AutomationNode node{source.id, parent_id, source.bounds, source.semantics, {}, nullptr};
    node.child_ids.reserve(source.children.size());
    for (const modern::SemanticsNode& child : source.children) {
        node.child_ids.push_back(child.id);
    }
    if (source.semantics.native) {
        if (const auto* host = dynamic_cast<const modern::NativeHost*>(source.view)) {
            node.native_window = host->window();
        }
    }
    tree.nodes.try_emplace(source.id, std::move(node));
    for (const modern::SemanticsNode& child : source.children) {
        flatten_node(child, source.id, tree);
    }
}

// The ToggleState, ExpandCollapseState and RangeValue values a change event carries.
std::int32_t toggle_value(const Semantics& semantics) {
    return semantics.toggle_state ? (*semantics.toggle_state ? ToggleState_On : ToggleState_Off)
                                  : ToggleState_Indeterminate;
}

std::int32_t expand_value(const Semantics& semantics) {
    return semantics.expanded ? (*semantics.expanded ? ExpandCollapseState_Expanded : ExpandCollapseState_Collapsed)
                              : ExpandCollapseState_LeafNode;
}

bool range_differs(const Semantics& old_semantics, const Semantics& new_semantics) {
    if (old_semantics.has_range != new_semantics.has_range) {
        return true;
    }
    // `!=` also counts a NaN as a difference.
    return new_semantics.has_range && (old_semantics.range_minimum != new_semantics.range_minimum ||
                                       old_semantics.range_maximum != new_semantics.range_maximum ||
                                       old_semantics.range_value != new_semantics.range_value ||
                                       old_semantics.range_step != new_semantics.range_step);
}

double range_value(const Semantics& semantics) {
    return semantics.has_range ? semantics.range_value : 0;
}

// Appends the property changes of one element in the order clients receive them.
void compare_properties(const AutomationNode& old_node, const AutomationNode& new_node,
                        std::vector<PropertyChange>& changes) {
    const Semantics& before = old_node.semantics;
    const Semantics& after = new_node.semantics;
    const auto add = [&](PROPERTYID property, AutomationValue old_value, AutomationValue new_value) {
        changes.push_back({new_node.id, property, std::move(old_value), std::move(new_value)});
    };
    if (before.name != after.name) {
        add(UIA_NamePropertyId, before.name, after.name);
    }
    if (before.help_text != after.help_text) {
        add(UIA_HelpTextPropertyId, before.help_text, after.help_text);
    }
    if (before.enabled != after.enabled) {
        add(UIA_IsEnabledPropertyId, before.enabled, after.enabled);
    }
    if (before.focusable != after.focusable) {
        add(UIA_IsKeyboardFocusablePropertyId, before.focusable, after.focusable);
    }
    if (before.focused != after.focused) {
        add(UIA_HasKeyboardFocusPropertyId, before.focused, after.focused);
    }
    if (before.role != after.role) {
        add(UIA_ControlTypePropertyId, role_control_type(before.role), role_control_type(after.role));
        add(UIA_ClassNamePropertyId, std::wstring(role_class_name(before.role)),
            std::wstring(role_class_name(after.role)));
    }
    if (before.toggle_state != after.toggle_state) {
        add(UIA_ToggleToggleStatePropertyId, toggle_value(before), toggle_value(after));
    }
    if (before.expanded != after.expanded) {
        add(UIA_ExpandCollapseExpandCollapseStatePropertyId, expand_value(before), expand_value(after));
    }
    if (range_differs(before, after)) {
        add(UIA_RangeValueValuePropertyId, range_value(before), range_value(after));
    }
    if (before.value != after.value) {
        add(UIA_ValueValuePropertyId, before.value, after.value);
    }
    if (is_read_only(before) != is_read_only(after)) {
        const bool ranged = before.has_range || after.has_range;
        add(ranged ? UIA_RangeValueIsReadOnlyPropertyId : UIA_ValueIsReadOnlyPropertyId, is_read_only(before),
            is_read_only(after));
    }
}

// Visits the nodes of a tree in snapshot pre-order, so that events come in a stable order.
template <typename Visit>
void for_each_in_order(const AutomationTree& tree, const std::vector<std::uint64_t>& ids, const Visit& visit) {
    for (const std::uint64_t id : ids) {
        if (const AutomationNode* node = tree.find(id)) {
            visit(*node);
            for_each_in_order(tree, node->child_ids, visit);
        }
    }
}

}  // namespace

const AutomationNode* AutomationTree::find(std::uint64_t id) const {
    const auto found = nodes.find(id);
    return found != nodes.end() ? &found->second : nullptr;
}

AutomationTree flatten_semantics(const modern::SemanticsSnapshot& snapshot) {
    AutomationTree tree;
    tree.generation = snapshot.generation();
    for (const modern::SemanticsNode& node : snapshot.nodes()) {
        tree.top_level_ids.push_back(node.id);
        flatten_node(node, 0, tree);
    }
    return tree;
}

bool to_variant(const AutomationValue& value, VARIANT& variant) {
    VariantInit(&variant);
    if (const bool* flag = std::get_if<bool>(&value)) {
        variant.vt = VT_BOOL;
        variant.boolVal = *flag ? VARIANT_TRUE : VARIANT_FALSE;
    } else if (const std::int32_t* integer = std::get_if<std::int32_t>(&value)) {
        variant.vt = VT_I4;
        variant.lVal = *integer;
    } else if (const double* real = std::get_if<double>(&value)) {
        variant.vt = VT_R8;
        variant.dblVal = *real;
    } else {
        const std::wstring& text = std::get<std::wstring>(value);
        BSTR copy = SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
        if (copy == nullptr) {
            return false;
        }
        variant.vt = VT_BSTR;
        variant.bstrVal = copy;
    }
    return true;
}

std::uint64_t find_focused_id(const AutomationTree& tree) {
    std::uint64_t focused = 0;
    for_each_in_order(tree, tree.top_level_ids, [&](const AutomationNode& node) {
        if (focused == 0 && node.semantics.focused) {
            focused = node.id;
        }
    });
    return focused;
}

AutomationChangeSet diff_automation_trees(const AutomationTree& old_tree, const AutomationTree& new_tree,
                                          bool old_valid) {
    AutomationChangeSet changes;
    if (!old_valid) {
        return changes;
    }
    changes.old_focus_id = find_focused_id(old_tree);
    changes.new_focus_id = find_focused_id(new_tree);
    changes.structure_changed =
        old_tree.top_level_ids != new_tree.top_level_ids || old_tree.nodes.size() != new_tree.nodes.size();
    for_each_in_order(new_tree, new_tree.top_level_ids, [&](const AutomationNode& node) {
        const AutomationNode* old_node = old_tree.find(node.id);
        if (old_node == nullptr) {
            changes.structure_changed = true;
            return;
        }
        if (old_node->parent_id != node.parent_id || old_node->child_ids != node.child_ids) {
            changes.structure_changed = true;
        }
        if (!(old_node->bounds == node.bounds) || old_node->native_window != node.native_window) {
            changes.layout_changed = true;  // a NaN bound never equals itself
        }
        compare_properties(*old_node, node, changes.property_changes);
    });
    if (!changes.structure_changed) {
        for (const auto& [id, node] : old_tree.nodes) {
            if (!new_tree.nodes.contains(id)) {
                changes.structure_changed = true;
                break;
            }
        }
    }
    changes.has_changes = true;
    return changes;
}

const wchar_t* role_class_name(SemanticsRole role) {
    return role_entry(role).class_name;
}

CONTROLTYPEID role_control_type(SemanticsRole role) {
    return role_entry(role).control_type;
}

std::array<std::int32_t, 3> runtime_id_of(std::uint64_t element_id) {
    return {UiaAppendRuntimeId, static_cast<std::int32_t>(element_id & 0xFFFFFFFFu),
            static_cast<std::int32_t>(element_id >> 32)};
}

bool supports_pattern(const Semantics& semantics, PATTERNID pattern) {
    switch (pattern) {
    case UIA_InvokePatternId: return semantics.has_action(semantics_action::invoke);
    case UIA_ValuePatternId:
        return semantics.role == SemanticsRole::edit || semantics.role == SemanticsRole::combo_box ||
               semantics.has_action(semantics_action::set_value);
    case UIA_RangeValuePatternId: return semantics.has_range;
    case UIA_ExpandCollapsePatternId: return semantics.expanded.has_value();
    case UIA_TogglePatternId: return semantics.has_action(semantics_action::toggle);
    default: return false;
    }
}

bool is_read_only(const Semantics& semantics) {
    const modern::SemanticsActions needed =
        semantics.has_range ? semantics_action::set_range_value : semantics_action::set_value;
    return semantics.read_only || !semantics.has_action(needed);
}

}  // namespace win32_ui::platform::windows::accessibility
