// The table: 40 rows of 8 text cells with alternating row fills and an icon in each first
// cell, the load a lazy table puts on the canvas.
#include <array>
#include <string>
#include <vector>

#include "support/render_scene/scenes.h"
#include "win32_ui/graphics/image.h"

namespace vantrel::render_scene {
namespace {

using namespace win32_ui::ui::graphics;

constexpr int row_count = 40;
constexpr float row_height = 20;
constexpr float cell_padding = 6;
constexpr float icon_side = 16;

struct Column {
    float share;  // of the width
    HorizontalAlignment alignment;
};

// Application, PID, sent, received, connections, state, remote address, last update.
constexpr std::array<Column, 8> columns{{
    {0.19f, HorizontalAlignment::leading},
    {0.09f, HorizontalAlignment::trailing},
    {0.11f, HorizontalAlignment::trailing},
    {0.11f, HorizontalAlignment::trailing},
    {0.07f, HorizontalAlignment::trailing},
    {0.17f, HorizontalAlignment::leading},
    {0.17f, HorizontalAlignment::leading},
    {0.09f, HorizontalAlignment::trailing},
}};

constexpr std::array<const wchar_t*, 8> applications{L"Browser", L"Mail",   L"Updater", L"Chat",
                                                     L"Music",   L"Backup", L"Editor",  L"Services"};

// The text of one cell; made up, but stable from run to run.
std::wstring cell_text(int row, std::size_t column) {
    switch (column) {
    case 0: return applications[static_cast<std::size_t>(row) % applications.size()];
    case 1: return std::to_wstring(1000 + row * 37);
    case 2: return std::to_wstring((row * 7919) % 1000) + L" KB";
    case 3: return std::to_wstring(row * 104729 % 1000) + L" MB";
    case 4: return std::to_wstring(row % 13);
    case 5: return row % 3 == 0 ? L"Background" : L"Foreground";
    case 6: return L"192.0.2." + std::to_wstring(row * 5 % 250 + 1);
    default: return std::to_wstring(row % 60) + L" s";
    }
}

// A filled disc with a white mark, premultiplied, with a soft one-pixel edge.
Image icon_image(Color fill, Color mark) {
    const auto side = static_cast<std::uint32_t>(icon_side);
    std::vector<std::uint8_t> pixels;
    for (std::uint32_t y = 0; y < side; ++y) {
        for (std::uint32_t x = 0; x < side; ++x) {
            const float dx = x + 0.5f - side / 2.0f;
            const float dy = y + 0.5f - side / 2.0f;
            const float distance = dx * dx + dy * dy;
            const float coverage = distance <= 42 ? 1.0f : distance <= 56 ? 0.5f : 0.0f;
            const bool on_mark = dx >= -1.5f && dx <= 1.5f && dy >= -4.5f && dy <= 4.5f;
            const Color c = on_mark ? mark : fill;
            const auto alpha = static_cast<std::uint8_t>(coverage * 255);
            auto premultiplied = [alpha](std::uint8_t channel) {
                return static_cast<std::uint8_t>((channel * alpha + 127) / 255);
            };
            pixels.insert(pixels.end(), {premultiplied(c.blue), premultiplied(c.green), premultiplied(c.red), alpha});
        }
    }
    Image image;
    Image::from_pixels(side, side, side * 4, pixels, image);
    return image;
}

}  // namespace

TableScene::TableScene(const RenderPalette& palette, int width)
    : palette_(palette),
      width_(width),
      icon_(icon_image(palette.color(PaletteColor::accent), palette.color(PaletteColor::on_accent))) {}

void TableScene::draw(Canvas& canvas) const {
    const float width = static_cast<float>(width_);
    canvas.clear(palette_.color(PaletteColor::window));
    TextDrawStyle style{
        font::body, palette_.color(PaletteColor::text), HorizontalAlignment::leading, VerticalAlignment::centre, true,
        true,       TextDirection::left_to_right};
    for (int row = 0; row < row_count; ++row) {
        const float top = row * row_height;
        const float bottom = top + row_height;
        const PaletteColor fill = row % 2 == 0 ? PaletteColor::surface : PaletteColor::surface_hover;
        canvas.fill_rect({0, top, width, bottom}, palette_.color(fill));
        float left = 0;
        for (std::size_t column = 0; column < columns.size(); ++column) {
            const float right = left + columns[column].share * width;
            float text_left = left + cell_padding;
            if (column == 0) {
                const float icon_top = top + (row_height - icon_side) / 2;
                canvas.draw_image(icon_, {text_left, icon_top, text_left + icon_side, icon_top + icon_side}, 1, true);
                text_left += icon_side + cell_padding;
            }
            style.horizontal_alignment = columns[column].alignment;
            canvas.draw_text(cell_text(row, column), {text_left, top, right - cell_padding, bottom}, style);
            left = right;
        }
    }
}

}  // namespace vantrel::render_scene
