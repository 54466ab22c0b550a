// The themed edit and combo box: their subclasses and style records, the combo box's face
// (Direct2D, double-buffered, with a GDI fallback), its list items and the edit's frame.
#include "win32_ui/platform/themed_controls.h"

#include <commctrl.h>
#include <uxtheme.h>

#include <algorithm>
#include <memory>
#include <new>
#include <string>

#include "base/unique_handle.h"
#include "win32_ui/graphics/direct2d_session.h"
#include "win32_ui/platform/swallowed_exceptions.h"

namespace win32_ui::platform {
namespace {

using ui::graphics::CanvasRect;
using ui::graphics::Palette;
using ui::graphics::PaletteColor;
using ui::graphics::PixelRect;

// Owned by the combo box's subclass from installation to WM_NCDESTROY.
struct ComboStyle {
    Palette palette;
    ComboMetrics metrics;
    bool hovered = false;
    bool pressed = false;
};

// Owned by the edit's subclass from installation to WM_NCDESTROY.
struct EditStyle {
    Palette palette;
    EditMetrics metrics;
};

constexpr const wchar_t* combo_style_property = L"Win32Ui.ComboStyle";
constexpr const wchar_t* edit_style_property = L"Win32Ui.EditStyle";

LRESULT CALLBACK combo_style_procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam, UINT_PTR,
                                       DWORD_PTR reference) noexcept;
LRESULT CALLBACK edit_style_procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam, UINT_PTR,
                                      DWORD_PTR reference) noexcept;

std::uint32_t dpi_of(HWND window) {
    const UINT dpi = GetDpiForWindow(window);
    return dpi != 0 ? dpi : 96;
}

PixelRect pixel_rect(const RECT& rect) noexcept {
    return {rect.left, rect.top, rect.right, rect.bottom};
}

RECT win32_rect(const PixelRect& rect) noexcept {
    return {rect.left, rect.top, rect.right, rect.bottom};
}

CanvasRect canvas_rect(const RECT& rect) noexcept {
    return {static_cast<float>(rect.left), static_cast<float>(rect.top), static_cast<float>(rect.right),
            static_cast<float>(rect.bottom)};
}

CanvasRect inset(const CanvasRect& rect, float amount) noexcept {
    return {rect.left + amount, rect.top + amount, rect.right - amount, rect.bottom - amount};
}

void repaint(HWND window, bool erase) {
    InvalidateRect(window, nullptr, erase ? TRUE : FALSE);
}

void change_frame(HWND window) {
    SetWindowPos(window, nullptr, 0, 0, 0, 0,
                 SWP_FRAMECHANGED | SWP_NOACTIVATE | SWP_NOZORDER | SWP_NOMOVE | SWP_NOSIZE);
}

void remove_system_borders(HWND window) {
    SetWindowLongPtrW(window, GWL_STYLE, GetWindowLongPtrW(window, GWL_STYLE) & ~static_cast<LONG_PTR>(WS_BORDER));
    SetWindowLongPtrW(
        window, GWL_EXSTYLE,
        GetWindowLongPtrW(window, GWL_EXSTYLE) & ~static_cast<LONG_PTR>(WS_EX_CLIENTEDGE | WS_EX_STATICEDGE));
}

// The record of an installed style, found through a window property: the import library
// lacks GetWindowSubclass. The property lives exactly as long as the subclass.
template <typename Style>
Style* installed_style(HWND window, const wchar_t* property) {
    return static_cast<Style*>(GetPropW(window, property));
}

// Subclasses the window with a new record; the subclass owns it from then on.
template <typename Style>
Style* attach_style(HWND window, SUBCLASSPROC procedure, UINT_PTR id, const wchar_t* property, Style style) {
    std::unique_ptr<Style> record(new (std::nothrow) Style(std::move(style)));
    if (!record || !SetPropW(window, property, record.get())) {
        return nullptr;
    }
    if (!SetWindowSubclass(window, procedure, id, reinterpret_cast<DWORD_PTR>(record.get()))) {
        RemovePropW(window, property);
        return nullptr;
    }
    return record.release();
}

// At WM_NCDESTROY: the subclass, the property and the record go together.
template <typename Style>
void detach_style(HWND window, SUBCLASSPROC procedure, UINT_PTR id, const wchar_t* property, Style* style) {
    RemoveWindowSubclass(window, procedure, id);
    RemovePropW(window, property);
    delete style;
}

HFONT font_of(HWND window) {
    return reinterpret_cast<HFONT>(SendMessageW(window, WM_GETFONT, 0, 0));
}

void fill(HDC dc, const RECT& rect, std::uint32_t color) {
    if (const vantrel::UniqueBrush brush(CreateSolidBrush(color)); brush) {
        FillRect(dc, &rect, brush.get());
    }
}

// A GDI single-line text in the DC's current state, restored afterwards.
void draw_gdi_text(HDC dc, const std::wstring& text, RECT rect, std::uint32_t color, HFONT font, UINT extra_format) {
    const int saved = SaveDC(dc);
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, color);
    if (font != nullptr) {
        SelectObject(dc, font);
    }
    DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &rect,
              DT_END_ELLIPSIS | DT_NOPREFIX | DT_SINGLELINE | DT_VCENTER | extra_format);
    RestoreDC(dc, saved);
}

std::wstring combo_item_text(HWND combo, LRESULT index) {
    if (index < 0) {
        return {};
    }
    const LRESULT length = SendMessageW(combo, CB_GETLBTEXTLEN, static_cast<WPARAM>(index), 0);
    if (length < 0) {
        return {};
    }
    std::wstring text(static_cast<std::size_t>(length) + 1, L'\0');
    const LRESULT copied =
        SendMessageW(combo, CB_GETLBTEXT, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(text.data()));
    text.resize(copied > 0 ? std::min(static_cast<std::size_t>(copied), text.size() - 1) : 0);
    return text;
}

void update_combo_item_heights(HWND combo, const ComboStyle& style) {
    const ComboItemHeights heights =
        combo_item_heights(dpi_of(combo), style.palette.metrics[0], style.metrics.list_item_height);
    const auto set_height = [combo](WPARAM which, std::int32_t height) {
        if (SendMessageW(combo, CB_GETITEMHEIGHT, which, 0) != height) {
            SendMessageW(combo, CB_SETITEMHEIGHT, which, height);
        }
    };
    set_height(static_cast<WPARAM>(-1), heights.selection_field);
    if (heights.list_item) {
        set_height(0, *heights.list_item);
    }
}

void invalidate_combo_list(HWND combo) {
    COMBOBOXINFO info{};
    info.cbSize = sizeof(info);
    if (GetComboBoxInfo(combo, &info) && info.hwndList != nullptr) {
        InvalidateRect(info.hwndList, nullptr, TRUE);
    }
}

void paint_combo(HDC dc, HWND combo, const ComboStyle& style) {
    RECT client{};
    GetClientRect(combo, &client);
    const ComboState state{IsWindowEnabled(combo) != FALSE, GetFocus() == combo, style.hovered, style.pressed,
                           SendMessageW(combo, CB_GETDROPPEDSTATE, 0, 0) != 0};
    const ComboColors colors = combo_colors(style.palette, state);
    const ComboFaceGeometry face = combo_face_geometry(pixel_rect(client), dpi_of(combo), style.metrics);
    const std::wstring text = combo_item_text(combo, SendMessageW(combo, CB_GETCURSEL, 0, 0));
    const HFONT font = font_of(combo);
    const std::uint32_t around = style.palette.color(PaletteColor::window);
    const float diameter = static_cast<float>(face.corner_diameter);
    {
        ui::graphics::Direct2dSession session(dc, client);
        if (session.is_open()) {
            const CanvasRect outline = canvas_rect(client);
            session.clear(around);
            session.fill_rounded_rect(outline, diameter / 2, colors.fill);
            session.stroke_rounded_rect(inset(outline, 0.5f), std::max(0.5f, diameter / 2 - 0.5f), colors.border, 1.0f);
            const auto point = [](const PixelPoint& p) {
                return ui::graphics::Point{static_cast<float>(p.x), static_cast<float>(p.y)};
            };
            session.fill_triangle(point(face.arrow[0]), point(face.arrow[1]), point(face.arrow[2]), colors.arrow);
            ui::graphics::Direct2dTextStyle text_style;
            text_style.font = font;
            text_style.color = colors.text;
            text_style.vertical_alignment = ui::graphics::VerticalAlignment::centre;
            text_style.end_ellipsis = true;
            session.draw_text(text, canvas_rect(win32_rect(face.text)), text_style);
            if (session.end()) {
                return;
            }
        }
    }
    fill(dc, client, around);
    {
        const vantrel::UniqueBrush brush(CreateSolidBrush(colors.fill));
        const vantrel::UniquePen pen(CreatePen(PS_SOLID, 1, colors.border));
        if (brush && pen) {
            const HGDIOBJ old_brush = SelectObject(dc, brush.get());
            const HGDIOBJ old_pen = SelectObject(dc, pen.get());
            RoundRect(dc, client.left, client.top, client.right, client.bottom, face.corner_diameter,
                      face.corner_diameter);
            SelectObject(dc, old_pen);
            SelectObject(dc, old_brush);
        }
    }
    if (const vantrel::UniqueBrush arrow(CreateSolidBrush(colors.arrow)); arrow) {
        const POINT points[] = {
            {face.arrow[0].x, face.arrow[0].y}, {face.arrow[1].x, face.arrow[1].y}, {face.arrow[2].x, face.arrow[2].y}};
        const HGDIOBJ old_brush = SelectObject(dc, arrow.get());
        const HGDIOBJ old_pen = SelectObject(dc, GetStockObject(NULL_PEN));
        Polygon(dc, points, 3);
        SelectObject(dc, old_pen);
        SelectObject(dc, old_brush);
    }
    draw_gdi_text(dc, text, win32_rect(face.text), colors.text, font, 0);
}

// The face is drawn off-screen and copied in one BitBlt, so that it never flickers; without a
// memory DC or bitmap it is drawn directly.
void paint_combo_buffered(HDC target, HWND combo, const ComboStyle& style) {
    RECT client{};
    if (!GetClientRect(combo, &client) || IsRectEmpty(&client)) {
        return;
    }
    const vantrel::UniqueMemoryDc memory(CreateCompatibleDC(target));
    const vantrel::UniqueBitmap bitmap(CreateCompatibleBitmap(target, client.right, client.bottom));
    if (!memory || !bitmap) {
        paint_combo(target, combo, style);
        return;
    }
    const HGDIOBJ previous = SelectObject(memory.get(), bitmap.get());
    paint_combo(memory.get(), combo, style);
    BitBlt(target, 0, 0, client.right, client.bottom, memory.get(), 0, 0, SRCCOPY);
    SelectObject(memory.get(), previous);
}

void draw_list_item(const DRAWITEMSTRUCT& item, const ComboStyle& style, const ItemColors& colors) {
    const HWND combo = item.hwndItem;
    const bool right_to_left = (GetWindowLongPtrW(combo, GWL_EXSTYLE) & (WS_EX_LAYOUTRTL | WS_EX_RTLREADING)) != 0;
    const std::int32_t text_inset = control_pixels(dpi_of(combo), style.metrics.list_text_inset);
    RECT text_rect = item.rcItem;
    text_rect.left += text_inset;
    text_rect.right = std::max(text_rect.left, text_rect.right - text_inset);
    const std::wstring text = item.itemID == static_cast<UINT>(-1)
                                  ? std::wstring()
                                  : combo_item_text(combo, static_cast<LRESULT>(item.itemID));
    const HFONT font = font_of(combo);
    {
        ui::graphics::Direct2dSession session(item.hDC, item.rcItem);
        if (session.is_open()) {
            // The session's coordinates start at the item's top-left corner.
            const float left = static_cast<float>(item.rcItem.left);
            const float top = static_cast<float>(item.rcItem.top);
            session.fill_rect(
                {0, 0, static_cast<float>(item.rcItem.right) - left, static_cast<float>(item.rcItem.bottom) - top},
                colors.background);
            ui::graphics::Direct2dTextStyle text_style;
            text_style.font = font;
            text_style.color = colors.text;
            text_style.horizontal_alignment = right_to_left ? ui::graphics::HorizontalAlignment::trailing
                                                            : ui::graphics::HorizontalAlignment::leading;
            text_style.vertical_alignment = ui::graphics::VerticalAlignment::centre;
            text_style.end_ellipsis = true;
            text_style.right_to_left = right_to_left;
            session.draw_text(text,
                              {static_cast<float>(text_rect.left) - left, static_cast<float>(text_rect.top) - top,
                               static_cast<float>(text_rect.right) - left, static_cast<float>(text_rect.bottom) - top},
                              text_style);
            if (session.end()) {
                return;
            }
        }
    }
    fill(item.hDC, item.rcItem, colors.background);
    draw_gdi_text(item.hDC, text, text_rect, colors.text, font, right_to_left ? DT_RTLREADING | DT_RIGHT : 0);
}

LRESULT CALLBACK combo_style_procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam, UINT_PTR,
                                       DWORD_PTR reference) noexcept {
    auto* const style = reinterpret_cast<ComboStyle*>(reference);
    try {
        if (style == nullptr) {
            return DefSubclassProc(window, message, wparam, lparam);
        }
        switch (message) {
        case WM_ERASEBKGND: return 1;
        case WM_NCPAINT: return 0;
        case WM_PAINT: {
            PAINTSTRUCT paint{};
            if (const HDC dc = BeginPaint(window, &paint)) {
                paint_combo_buffered(dc, window, *style);
            }
            EndPaint(window, &paint);
            return 0;
        }
        case WM_PRINTCLIENT: paint_combo_buffered(reinterpret_cast<HDC>(wparam), window, *style); return 0;
        case WM_MOUSEMOVE:
            if (!style->hovered) {
                style->hovered = true;
                TRACKMOUSEEVENT track{sizeof(TRACKMOUSEEVENT), TME_LEAVE, window, 0};
                TrackMouseEvent(&track);
                repaint(window, false);
            }
            return DefSubclassProc(window, message, wparam, lparam);
        case WM_MOUSELEAVE:
            style->hovered = false;
            style->pressed = false;
            repaint(window, false);
            return 0;
        case WM_LBUTTONDOWN:
            style->pressed = true;
            repaint(window, false);
            return DefSubclassProc(window, message, wparam, lparam);
        case WM_LBUTTONUP:
        case WM_CAPTURECHANGED:
            style->pressed = false;
            repaint(window, false);
            return DefSubclassProc(window, message, wparam, lparam);
        case WM_NCDESTROY:
            detach_style(window, &combo_style_procedure, combo_style_subclass_id, combo_style_property, style);
            return DefSubclassProc(window, message, wparam, lparam);
        default: break;
        }
        const LRESULT result = DefSubclassProc(window, message, wparam, lparam);
        switch (message) {
        case WM_SIZE:
        case WM_SETFONT:
        case WM_DPICHANGED_AFTERPARENT: update_combo_item_heights(window, *style); break;
        default: break;
        }
        switch (message) {
        case WM_SIZE:
        case WM_SETFOCUS:
        case WM_KILLFOCUS:
        case WM_ENABLE:
        case WM_DPICHANGED_AFTERPARENT:
        case CB_ADDSTRING:
        case CB_INSERTSTRING:
        case CB_DELETESTRING:
        case CB_RESETCONTENT:
        case CB_SETCURSEL:
        case CB_SHOWDROPDOWN: repaint(window, false); break;
        default: break;
        }
        return result;
    } catch (...) {
        count_swallowed_exception();
        return DefSubclassProc(window, message, wparam, lparam);
    }
}

void apply_edit_margins(HWND edit, const EditStyle& style) {
    set_edit_margins(edit, dpi_of(edit), style.metrics.left_margin, style.metrics.right_margin);
}

std::int32_t font_height(HWND edit) {
    const HDC dc = GetWindowDC(edit);
    if (dc == nullptr) {
        return 1;
    }
    const HGDIOBJ previous = SelectObject(dc, font_of(edit));
    TEXTMETRICW metrics{};
    const std::int32_t height = GetTextMetricsW(dc, &metrics) ? metrics.tmHeight : 1;
    SelectObject(dc, previous);
    ReleaseDC(edit, dc);
    return height;
}

// Bands of colour 1 along the inside edges of the client area, over the system's own lines.
void paint_client_bands(HDC dc, const RECT& client, const EditStyle& style, std::uint32_t dpi) {
    const std::int32_t band = std::max(1, control_pixels(dpi, 1));
    const std::uint32_t surface = style.palette.color(PaletteColor::surface);
    const RECT bands[] = {
        {client.left, client.top, client.right, std::min(client.bottom, client.top + band)},
        {client.left, std::max(client.top, client.bottom - band), client.right, client.bottom},
        {client.left, client.top, std::min(client.right, client.left + band), client.bottom},
        {std::max(client.left, client.right - band), client.top, client.right, client.bottom},
    };
    for (const RECT& rect : bands) {
        fill(dc, rect, surface);
    }
}

// The frame around the client area: the ring in the surface colour, the corners outside the
// rounded outline in colour 0, and the outline in the border colour.
void paint_edit_frame(HWND edit, const EditStyle& style) {
    const HDC dc = GetWindowDC(edit);
    if (dc == nullptr) {
        return;
    }
    RECT window_rect{};
    RECT client{};
    GetWindowRect(edit, &window_rect);
    GetClientRect(edit, &client);
    MapWindowPoints(edit, nullptr, reinterpret_cast<POINT*>(&client), 2);
    OffsetRect(&client, -window_rect.left, -window_rect.top);
    const RECT whole{0, 0, window_rect.right - window_rect.left, window_rect.bottom - window_rect.top};
    const std::uint32_t dpi = dpi_of(edit);
    const std::int32_t diameter = std::max(2, control_pixels(dpi, 2 * style.metrics.corner_radius));
    const std::uint32_t surface = style.palette.color(PaletteColor::surface);
    const std::uint32_t around = style.palette.color(PaletteColor::window);
    const std::uint32_t border = edit_border_color(style.palette, IsWindowEnabled(edit) != FALSE, GetFocus() == edit);

    // A render target bound to the DC writes its whole rectangle, so the client area (the
    // system's text, caret and selection) is kept out of the DC's clip while it draws.
    const int saved = SaveDC(dc);
    ExcludeClipRect(dc, client.left, client.top, client.right, client.bottom);
    bool drawn = false;
    {
        ui::graphics::Direct2dSession session(dc, whole);
        if (session.is_open()) {
            const CanvasRect outline = canvas_rect(whole);
            const float radius = static_cast<float>(diameter) / 2;
            session.clear(around);
            session.fill_rounded_rect(outline, radius, surface);
            session.stroke_rounded_rect(inset(outline, 0.5f), std::max(0.5f, radius - 0.5f), border, 1.0f);
            drawn = session.end();
        }
    }
    if (!drawn) {
        fill(dc, whole, surface);
        const vantrel::UniqueRegion corners(CreateRectRgnIndirect(&whole));
        const vantrel::UniqueRegion rounded(
            CreateRoundRectRgn(0, 0, whole.right + 1, whole.bottom + 1, diameter, diameter));
        const vantrel::UniqueBrush around_brush(CreateSolidBrush(around));
        if (corners && rounded && around_brush &&
            CombineRgn(corners.get(), corners.get(), rounded.get(), RGN_DIFF) != ERROR) {
            FillRgn(dc, corners.get(), around_brush.get());
        }
        if (const vantrel::UniquePen pen(CreatePen(PS_SOLID, 1, border)); pen) {
            const HGDIOBJ old_pen = SelectObject(dc, pen.get());
            const HGDIOBJ old_brush = SelectObject(dc, GetStockObject(NULL_BRUSH));
            RoundRect(dc, whole.left, whole.top, whole.right, whole.bottom, diameter, diameter);
            SelectObject(dc, old_brush);
            SelectObject(dc, old_pen);
        }
    }
    RestoreDC(dc, saved);
    paint_client_bands(dc, client, style, dpi);
    ReleaseDC(edit, dc);
}

LRESULT CALLBACK edit_style_procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam, UINT_PTR,
                                      DWORD_PTR reference) noexcept {
    auto* const style = reinterpret_cast<EditStyle*>(reference);
    try {
        if (style == nullptr) {
            return DefSubclassProc(window, message, wparam, lparam);
        }
        switch (message) {
        case WM_NCCALCSIZE: {
            const LRESULT result = DefSubclassProc(window, message, wparam, lparam);
            // Both forms of the message start with the proposed client rectangle.
            if (auto* const proposed = reinterpret_cast<RECT*>(lparam)) {
                const std::int32_t height = style->metrics.centre ? font_height(window) : 1;
                *proposed =
                    win32_rect(edit_client_rect(pixel_rect(*proposed), dpi_of(window), style->metrics.centre, height));
            }
            return result;
        }
        case WM_NCPAINT: paint_edit_frame(window, *style); return 0;
        case WM_NCDESTROY:
            detach_style(window, &edit_style_procedure, edit_style_subclass_id, edit_style_property, style);
            return DefSubclassProc(window, message, wparam, lparam);
        default: break;
        }
        const LRESULT result = DefSubclassProc(window, message, wparam, lparam);
        switch (message) {
        case WM_SIZE:
        case WM_DPICHANGED_AFTERPARENT:
            SetWindowRgn(window, nullptr, FALSE);
            apply_edit_margins(window, *style);
            repaint(window, true);
            break;
        case WM_SETFOCUS:
        case WM_KILLFOCUS:
        case WM_ENABLE:
        case WM_LBUTTONDOWN:
        case WM_LBUTTONUP:
            // The border follows the focus and state at once.
            RedrawWindow(window, nullptr, nullptr, RDW_FRAME | RDW_UPDATENOW | RDW_INVALIDATE);
            break;
        case WM_PAINT: paint_edit_frame(window, *style); break;
        case WM_SETFONT:
            apply_edit_margins(window, *style);
            change_frame(window);
            break;
        case WM_PRINTCLIENT: {
            RECT client{};
            GetClientRect(window, &client);
            paint_client_bands(reinterpret_cast<HDC>(wparam), client, *style, dpi_of(window));
            break;
        }
        default: break;
        }
        return result;
    } catch (...) {
        count_swallowed_exception();
        return DefSubclassProc(window, message, wparam, lparam);
    }
}

}  // namespace

bool install_combo_style(HWND combo, const Palette& palette, const ComboMetrics& metrics) {
    if (auto* const style = installed_style<ComboStyle>(combo, combo_style_property)) {
        style->palette = palette;
        style->metrics = metrics;
        update_combo_item_heights(combo, *style);
        repaint(combo, false);
        invalidate_combo_list(combo);
        return true;
    }
    ComboStyle* const style = attach_style(combo, &combo_style_procedure, combo_style_subclass_id, combo_style_property,
                                           ComboStyle{palette, metrics});
    if (style == nullptr) {
        return false;
    }
    remove_system_borders(combo);
    update_combo_item_heights(combo, *style);
    change_frame(combo);
    repaint(combo, true);
    invalidate_combo_list(combo);
    return true;
}

bool install_edit_style(HWND edit, const Palette& palette, const EditMetrics& metrics) {
    EditStyle* style = installed_style<EditStyle>(edit, edit_style_property);
    const bool first = style == nullptr;
    if (first) {
        style = attach_style(edit, &edit_style_procedure, edit_style_subclass_id, edit_style_property,
                             EditStyle{palette, metrics});
        if (style == nullptr) {
            return false;
        }
        remove_system_borders(edit);
    } else {
        *style = EditStyle{palette, metrics};
    }
    // The system's visual style would draw its own frame over ours.
    SetWindowTheme(edit, L"", L"");
    change_frame(edit);
    apply_edit_margins(edit, *style);
    if (first) {
        RedrawWindow(edit, nullptr, nullptr, RDW_FRAME | RDW_UPDATENOW | RDW_ERASE | RDW_INVALIDATE);
    }
    return true;
}

bool draw_combo_item(const DRAWITEMSTRUCT& item) noexcept {
    if (item.CtlType != ODT_COMBOBOX || item.hwndItem == nullptr || item.hDC == nullptr ||
        (GetWindowLongPtrW(item.hwndItem, GWL_STYLE) & CBS_OWNERDRAWFIXED) == 0) {
        return false;
    }
    const auto* const style = installed_style<ComboStyle>(item.hwndItem, combo_style_property);
    if (style == nullptr) {
        return false;
    }
    const bool disabled = (item.itemState & ODS_DISABLED) != 0 || !IsWindowEnabled(item.hwndItem);
    const ItemColors colors = combo_item_colors(style->palette, (item.itemState & ODS_SELECTED) != 0, disabled);
    try {
        if ((item.itemState & ODS_COMBOBOXEDIT) != 0) {
            paint_combo_buffered(item.hDC, item.hwndItem, *style);
        } else {
            draw_list_item(item, *style, colors);
        }
    } catch (...) {
        // A row that cannot be drawn still shows as a row.
        count_swallowed_exception();
        fill(item.hDC, item.rcItem, colors.background);
    }
    return true;
}

void set_edit_margins(HWND edit, std::uint32_t dpi, std::int32_t left, std::int32_t right) {
    const WORD left_pixels = static_cast<WORD>(std::max(0, control_pixels(dpi, left)));
    const WORD right_pixels = static_cast<WORD>(std::max(0, control_pixels(dpi, right)));
    SendMessageW(edit, EM_SETMARGINS, EC_LEFTMARGIN | EC_RIGHTMARGIN, MAKELPARAM(left_pixels, right_pixels));
}

}  // namespace win32_ui::platform
