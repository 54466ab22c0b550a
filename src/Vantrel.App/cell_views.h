// The cells of the table and tree pages: a text coloured by what its value means, the
// application cell with its icon, name and network-state badge, and the badge alone. Each
// setter compares first and repaints only on a change, so rebinding a row to the same content
// costs comparisons only. Owned by their row view; UI thread only.
#pragma once

#include <cstdint>
#include <string>

#include "Vantrel.App/network_block_state.h"
#include "Vantrel.App/text_row.h"
#include "win32_ui/graphics/drawing_values.h"
#include "win32_ui/graphics/image.h"
#include "win32_ui/modern/widget.h"

namespace vantrel::ui {

using win32_ui::ui::graphics::Color;

// The colour of a kind in the light or dark theme; black for a value outside the kinds (and
// for plain, which draws in the palette's text colour instead).
Color semantic_color(SemanticKind kind, bool dark) noexcept;
Color badge_fill_color(NetworkBlockState state, bool dark) noexcept;
Color badge_stroke_color(NetworkBlockState state, bool dark) noexcept;  // outline and text

// A widget whose text takes the colour of its kind: the palette's disabled colour when
// disabled, its text colour for plain, under high contrast and inside a selected row.
class SemanticWidget : public win32_ui::modern::Widget {
public:
    void set_kind(SemanticKind kind);
    void set_kind_and_text(SemanticKind kind, std::wstring text);
    SemanticKind kind() const noexcept { return kind_; }

protected:
    explicit SemanticWidget(win32_ui::ui::graphics::Size size_hint);
    Color text_color(const win32_ui::modern::PaintContext& context) const;

private:
    SemanticKind kind_ = SemanticKind::plain;
};

// A single line of coloured text (a body text in a box at least 44 DIPs high wraps).
class SemanticText final : public SemanticWidget {
public:
    SemanticText(std::wstring text, SemanticKind kind, win32_ui::modern::TextStyle style);

protected:
    void draw_content(win32_ui::modern::PaintContext& context) override;
};

// The first cell of an application row: a 24-DIP icon at the leading edge, a badge at the
// trailing edge when the application's network access is restricted and the cell is wide
// enough, and the name between them. The icon is shrunk once per pixel size and kept.
class ApplicationCell final : public SemanticWidget {
public:
    ApplicationCell();

    // Compared by pixel data: the same image again keeps the scaled copy.
    void set_icon(const win32_ui::ui::graphics::Image& icon);
    void set_badge(NetworkBlockState state, std::wstring text);

    const win32_ui::ui::graphics::Image& icon() const noexcept { return icon_; }
    NetworkBlockState badge_state() const noexcept { return badge_state_; }
    const std::wstring& badge_text() const noexcept { return badge_text_; }
    std::int32_t scaled_size() const noexcept { return scaled_size_; }  // pixels; 0 without a copy

protected:
    void draw_content(win32_ui::modern::PaintContext& context) override;
    // The name, then " · " and the badge text while a badge shows.
    void describe_semantics(win32_ui::modern::Semantics& semantics) const override;

private:
    win32_ui::ui::graphics::Image icon_;
    win32_ui::ui::graphics::Image scaled_icon_;  // the icon at scaled_size_, when it had to shrink
    std::int32_t scaled_size_ = 0;
    NetworkBlockState badge_state_ = NetworkBlockState::none;
    std::wstring badge_text_;
};

// The state badge alone, against the trailing edge: the process tree's network column.
class NetworkBadge final : public win32_ui::modern::Widget {
public:
    NetworkBadge();

    void set_state_and_text(NetworkBlockState state, std::wstring text);
    NetworkBlockState state() const noexcept { return state_; }

protected:
    void draw_content(win32_ui::modern::PaintContext& context) override;

private:
    NetworkBlockState state_ = NetworkBlockState::none;
};

}  // namespace vantrel::ui
