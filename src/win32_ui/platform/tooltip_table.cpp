// Collecting the wanted tools and computing the changes to the registered ones.
#include "win32_ui/platform/tooltip_table.h"

#include <unordered_set>

#include "win32_ui/modern/view.h"
#include "win32_ui/platform/surface_geometry.h"

namespace win32_ui::platform {

namespace {

void collect(const modern::View& view, const DpiScale& scale, float scroll_offset,
             const ui::graphics::PixelRect& client, std::vector<WantedTool>& tools) {
    if (view.layout_params().visibility != layout::Visibility::visible) {
        return;
    }
    if (!view.tooltip().empty()) {
        const ui::graphics::PixelRect rect = tool_pixels(view.bounds_in_root(), scale, scroll_offset, client);
        if (!rect.empty()) {
            tools.push_back({&view, {rect, std::wstring(view.tooltip())}});
        }
    }
    view.for_each_child([&](modern::View& child) { collect(child, scale, scroll_offset, client, tools); });
}

}  // namespace

std::vector<WantedTool> collect_tooltips(const modern::View& root, const DpiScale& scale, float scroll_offset,
                                         const ui::graphics::PixelRect& client) {
    std::vector<WantedTool> tools;
    collect(root, scale, scroll_offset, client, tools);
    return tools;
}

std::vector<ToolChange> TooltipTable::update(const std::vector<WantedTool>& wanted) {
    std::vector<ToolChange> changes;
    std::unordered_set<const modern::View*> kept;
    for (const WantedTool& tool : wanted) {
        kept.insert(tool.view);
    }
    for (auto entry = tools_.begin(); entry != tools_.end();) {
        if (kept.contains(entry->first)) {
            ++entry;
            continue;
        }
        changes.push_back({ToolChangeKind::remove, entry->first, std::move(entry->second)});
        entry = tools_.erase(entry);
    }
    for (const WantedTool& tool : wanted) {
        const auto [entry, added] = tools_.try_emplace(tool.view, tool.entry);
        if (added) {
            changes.push_back({ToolChangeKind::add, tool.view, tool.entry});
            continue;
        }
        TooltipEntry& registered = entry->second;
        if (registered.window != tool.entry.window) {
            changes.push_back({ToolChangeKind::remove, tool.view, registered});
            registered = tool.entry;
            changes.push_back({ToolChangeKind::add, tool.view, registered});
            continue;
        }
        if (registered.rect != tool.entry.rect) {
            registered.rect = tool.entry.rect;
            changes.push_back({ToolChangeKind::move, tool.view, registered});
        }
        if (registered.text != tool.entry.text) {
            registered.text = tool.entry.text;
            changes.push_back({ToolChangeKind::retext, tool.view, registered});
        }
    }
    return changes;
}

std::optional<TooltipEntry> TooltipTable::forget(const modern::View* view) {
    const auto found = tools_.find(view);
    if (found == tools_.end()) {
        return std::nullopt;
    }
    TooltipEntry entry = std::move(found->second);
    tools_.erase(found);
    return entry;
}

const TooltipEntry* TooltipTable::find(const modern::View* view) const {
    const auto found = tools_.find(view);
    return found != tools_.end() ? &found->second : nullptr;
}

}  // namespace win32_ui::platform
