// Which views of a surface have a tooltip where, and the changes that keep a tooltip control
// in step with them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "win32_ui/graphics/gdi_arithmetic.h"
#include "win32_ui/platform/dpi_scale.h"

namespace win32_ui::modern {
class View;
}

namespace win32_ui::platform {

struct TooltipEntry {
    ui::graphics::PixelRect rect;  // client pixels
    std::wstring text;
    // A hosted child window (its handle) that covers the view and takes the tool whole, as the
    // mouse moves over it and not over the surface; 0: the rectangle is the tool.
    std::uintptr_t window = 0;
    friend bool operator==(const TooltipEntry&, const TooltipEntry&) = default;
};

// One tool a view asks for; the view's address is the tool's id (never dereferenced here).
struct WantedTool {
    const modern::View* view = nullptr;
    TooltipEntry entry;
};

// The tools of the views in pre-order: each visible view with a tooltip text whose bounds lie
// at least partly inside the client rectangle, clamped into it. Hidden and collapsed views are
// skipped with their subtrees.
std::vector<WantedTool> collect_tooltips(const modern::View& root, const DpiScale& scale, float scroll_offset,
                                         const ui::graphics::PixelRect& client);

enum class ToolChangeKind : std::uint32_t {
    add = 0,
    remove = 1,
    move = 2,    // a new rectangle
    retext = 3,  // a new text
};

struct ToolChange {
    ToolChangeKind kind = ToolChangeKind::add;
    const modern::View* view = nullptr;  // the tool id
    TooltipEntry entry;                  // as registered after the change
};

// The tools registered with a surface's tooltip control. Owned by the surface; UI thread only.
class TooltipTable {
public:
    // Brings the table to the wanted tools and answers what the control must be told: the
    // removals first, then for each wanted tool in order an add, or a move and a new text
    // where those differ (a tool that changes windows is removed and added). Unchanged tools
    // cost nothing.
    std::vector<ToolChange> update(const std::vector<WantedTool>& wanted);
    // Drops a view's tool, answering it; none when the view had no tool.
    std::optional<TooltipEntry> forget(const modern::View* view);
    void clear() noexcept { tools_.clear(); }

    bool empty() const noexcept { return tools_.empty(); }
    std::size_t size() const noexcept { return tools_.size(); }
    const TooltipEntry* find(const modern::View* view) const;

private:
    std::unordered_map<const modern::View*, TooltipEntry> tools_;
};

}  // namespace win32_ui::platform
