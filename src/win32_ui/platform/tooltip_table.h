// Which views of a surface have a tooltip where, and the changes that keep a tooltip control
// in step with them.
#pragma once

#include <cstdint>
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
    // where those differ. Unchanged tools cost nothing.
    std::vector<ToolChange> update(const std::vector<WantedTool>& wanted);
    // Drops a view's tool; true when it had one.
    bool forget(const modern::View* view);
    void clear() noexcept { tools_.clear(); }

    bool empty() const noexcept { return tools_.empty(); }
    std::size_t size() const noexcept { return tools_.size(); }
    const TooltipEntry* find(const modern::View* view) const;

private:
    std::unordered_map<const modern::View*, TooltipEntry> tools_;
};

}  // namespace win32_ui::platform
