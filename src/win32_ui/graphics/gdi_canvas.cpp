// The GDI canvas: each operation as GDI calls on the back buffer of the frame, and the copy of
// the drawn part to the target at the end.
#include "win32_ui/graphics/gdi_canvas.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <vector>

#include "base/unique_handle.h"
#include "win32_ui/graphics/back_buffer_cache.h"
#include "win32_ui/graphics/gdi_arithmetic.h"
#include "win32_ui/graphics/image.h"

namespace win32_ui::ui::graphics {
namespace {

// Selects an object into a DC for the length of one operation and puts the previous one back.
// A null object selects nothing.
class Selection {
public:
    Selection(HDC dc, HGDIOBJ object) noexcept : dc_(dc), previous_(object ? SelectObject(dc, object) : nullptr) {}
    ~Selection() {
        if (previous_ != nullptr && previous_ != HGDI_ERROR) {
            SelectObject(dc_, previous_);
        }
    }
    Selection(const Selection&) = delete;
    Selection& operator=(const Selection&) = delete;

private:
    HDC dc_;
    HGDIOBJ previous_;
};

POINT to_device(Point point) noexcept {
    return {to_device_pixels(point.x), to_device_pixels(point.y)};
}

PixelRect to_device(const CanvasRect& rect) noexcept {
    return {to_device_pixels(rect.left), to_device_pixels(rect.top), to_device_pixels(rect.right),
            to_device_pixels(rect.bottom)};
}

RECT to_win32(const PixelRect& rect) noexcept {
    return {rect.left, rect.top, rect.right, rect.bottom};
}

UINT text_format(const TextDrawStyle& style) noexcept {
    const bool right_to_left = style.direction == TextDirection::right_to_left;
    UINT flags = (style.single_line ? DT_SINGLELINE : DT_WORDBREAK) | DT_NOPREFIX;
    if (style.horizontal_alignment == HorizontalAlignment::centre) {
        flags |= DT_CENTER;
    }
    // Trailing is the right edge in left-to-right text; leading is, in right-to-left text.
    const bool towards_right = right_to_left ? style.horizontal_alignment == HorizontalAlignment::leading
                                             : style.horizontal_alignment == HorizontalAlignment::trailing;
    if (towards_right) {
        flags |= DT_RIGHT;
    }
    if (right_to_left) {
        flags |= DT_RTLREADING;
    }
    if (style.vertical_alignment == VerticalAlignment::centre) {
        flags |= DT_VCENTER;
    } else if (style.vertical_alignment == VerticalAlignment::bottom) {
        flags |= DT_BOTTOM;
    }
    if (style.end_ellipsis) {
        flags |= DT_END_ELLIPSIS;
    }
    return flags;
}

// The top of a wrapped block of `height` pixels placed in the rows top..bottom.
LONG wrapped_text_top(LONG top, LONG bottom, LONG height, VerticalAlignment alignment) noexcept {
    const LONG room = bottom - top - height;
    if (room <= 0) {
        return top;
    }
    return top + (alignment == VerticalAlignment::centre ? room / 2 : room);
}

// Draws one frame into a back buffer of the thread's cache and copies what was drawn to the
// target when the frame ends. Aliased at whole pixels; opacity affects only images. Owned by
// the caller of create_canvas; used on its thread only.
class GdiCanvas final : public Canvas {
public:
    GdiCanvas(HDC target, const RECT& target_rect, FontList fonts);
    ~GdiCanvas() override;

    bool began() const noexcept { return began_; }

    CanvasBackend backend_kind() const override { return CanvasBackend::gdi; }
    bool supports(std::uint32_t capability) const override {
        return capability == 4 || capability == 8 || capability == 16 || capability == 32;
    }

    void save() override;
    void restore() override;
    void clip_rect(const CanvasRect& rect) override;
    void set_transform(const Transform& transform) override;
    void set_opacity(float opacity) override { opacity_ = clamp_opacity(opacity); }
    bool push_layer(const CanvasRect& bounds, float opacity) override;
    void pop_layer() override { restore(); }

    void clear(Color color) override;
    void fill_rect(const CanvasRect& rect, Color color) override;
    void fill_rounded_rect(const CanvasRect& rect, float radius, Color color) override;
    void stroke_rounded_rect(const CanvasRect& rect, float radius, Color color, float width) override;
    void fill_ellipse(const CanvasRect& rect, Color color) override;
    void stroke_ellipse(const CanvasRect& rect, Color color, float width) override;
    void draw_line(Point from, Point to, Color color, float width) override;
    void draw_polyline(std::span<const Point> points, Color color, float width) override;
    void fill_triangle(Point a, Point b, Point c, Color color) override;
    void stroke_path(const Path& path, Color color, float width) override;
    void fill_path(const Path& path, Color color, bool nonzero) override;
    void draw_text(std::wstring_view text, const CanvasRect& rect, const TextDrawStyle& style) override;
    void draw_image(const Image& image, const CanvasRect& destination, float opacity, bool smooth) override;

    bool finish() override;

private:
    struct SavedState {
        int dc_state;  // SaveDC index of the draw DC
        float opacity;
    };

    // Marks the frame drawn, then runs `shape` with a solid brush of the colour and no pen.
    template <typename Shape>
    void fill_with(Color color, Shape shape);
    // Marks the frame drawn, then runs `shape` with a solid pen and no brush.
    template <typename Shape>
    void stroke_with(Color color, float width, Shape shape);
    // Records the path in the draw DC; false (and no path left open) when it cannot.
    bool build_path(const Path& path);
    void give_back_buffer() noexcept;

    HDC target_;                         // the window's paint DC; not owned
    HDC draw_dc_ = nullptr;              // the back buffer's DC while the frame is open, then null
    BackBufferCache* cache_ = nullptr;   // the thread's; not owned
    BackBuffer* back_buffer_ = nullptr;  // the cache entry the frame holds; not owned
    int saved_state_ = 0;                // SaveDC index of the back buffer's DC at the frame's start
    PixelRect target_rect_;              // in the target's coordinates
    PixelRect copy_rect_;                // the part finish copies to the target
    FontList fonts_;                     // not owned
    std::vector<SavedState> save_stack_;
    float opacity_ = 1;
    bool began_ = false;
    bool drawn_ = false;  // something touched the back buffer: the copy rectangle is fixed
    bool result_ = false;
};

GdiCanvas::GdiCanvas(HDC target, const RECT& target_rect, FontList fonts)
    : target_(target),
      target_rect_{target_rect.left, target_rect.top, target_rect.right, target_rect.bottom},
      fonts_(fonts) {
    const std::optional<PixelSize> size = pixel_size(target_rect_);
    constexpr LONG lowest = std::numeric_limits<LONG>::min();
    if (!size || target_rect_.left == lowest || target_rect_.top == lowest) {
        return;  // no viewport offset can bring such a rectangle to the buffer's origin
    }
    cache_ = &BackBufferCache::for_this_thread();
    BackBuffer* buffer = cache_->take(target, *size);
    if (buffer == nullptr) {
        return;
    }
    HDC dc = buffer->dc();
    saved_state_ = SaveDC(dc);
    if (saved_state_ == 0) {
        cache_->give_back(*buffer);
        return;
    }
    back_buffer_ = buffer;
    // Drawing uses the target's own coordinates; the buffer holds only the target rectangle.
    SetViewportOrgEx(dc, -target_rect_.left, -target_rect_.top, nullptr);
    SelectClipRgn(dc, nullptr);
    IntersectClipRect(dc, target_rect_.left, target_rect_.top, target_rect_.right, target_rect_.bottom);

    copy_rect_ = target_rect_;
    RECT clip_box{};
    switch (GetClipBox(target, &clip_box)) {
    case NULLREGION: copy_rect_ = {}; break;
    case ERROR: break;
    default: copy_rect_ = intersect(copy_rect_, {clip_box.left, clip_box.top, clip_box.right, clip_box.bottom});
    }
    draw_dc_ = dc;
    began_ = true;
}

GdiCanvas::~GdiCanvas() {
    if (began_) {
        finish();  // what was drawn still reaches the target
    } else {
        give_back_buffer();
    }
}

void GdiCanvas::save() {
    if (!began_) {
        return;
    }
    const int state = SaveDC(draw_dc_);
    if (state == 0) {
        return;
    }
    try {
        save_stack_.push_back({state, opacity_});
    } catch (...) {
        RestoreDC(draw_dc_, state);  // an unrecorded save must not linger on the DC
    }
}

void GdiCanvas::restore() {
    if (!began_ || save_stack_.empty()) {
        return;
    }
    const SavedState saved = save_stack_.back();
    save_stack_.pop_back();
    RestoreDC(draw_dc_, saved.dc_state);
    opacity_ = saved.opacity;
}

void GdiCanvas::clip_rect(const CanvasRect& rect) {
    if (!began_) {
        return;
    }
    // The copy rectangle follows the clips, in logical coordinates, until the first drawing:
    // a world transform set before a clip does not move it. The host relies on this by
    // clipping to the dirty rectangle before it sets any transform.
    const PixelRect clip = to_device(rect);
    if (!drawn_) {
        copy_rect_ = intersect(copy_rect_, clip);
    }
    IntersectClipRect(draw_dc_, clip.left, clip.top, clip.right, clip.bottom);
}

void GdiCanvas::set_transform(const Transform& transform) {
    if (!began_) {
        return;
    }
    SetGraphicsMode(draw_dc_, GM_ADVANCED);
    const XFORM xform{transform.m11, transform.m12, transform.m21, transform.m22, transform.dx, transform.dy};
    SetWorldTransform(draw_dc_, &xform);
}

bool GdiCanvas::push_layer(const CanvasRect& bounds, float opacity) {
    save();
    clip_rect(bounds);
    set_opacity(opacity);
    return false;  // no real layer: only images see the opacity
}

template <typename Shape>
void GdiCanvas::fill_with(Color color, Shape shape) {
    if (!began_) {
        return;
    }
    drawn_ = true;
    const vantrel::UniqueBrush brush(CreateSolidBrush(to_colorref(color)));
    if (!brush) {
        return;
    }
    const Selection with_brush(draw_dc_, brush.get());
    const Selection without_pen(draw_dc_, GetStockObject(NULL_PEN));
    shape(draw_dc_);
}

template <typename Shape>
void GdiCanvas::stroke_with(Color color, float width, Shape shape) {
    if (!began_) {
        return;
    }
    drawn_ = true;
    const vantrel::UniquePen pen(CreatePen(PS_SOLID, pen_width(width), to_colorref(color)));
    if (!pen) {
        return;
    }
    const Selection with_pen(draw_dc_, pen.get());
    const Selection without_brush(draw_dc_, GetStockObject(NULL_BRUSH));
    shape(draw_dc_);
}

void GdiCanvas::clear(Color color) {
    fill_with(color, [this](HDC dc) {
        // The whole target whatever the transform: fill in device terms, then put it back.
        XFORM transform{};
        const bool transformed = GetGraphicsMode(dc) == GM_ADVANCED && GetWorldTransform(dc, &transform);
        if (transformed) {
            ModifyWorldTransform(dc, nullptr, MWT_IDENTITY);
        }
        const RECT rect = to_win32(target_rect_);
        FillRect(dc, &rect, static_cast<HBRUSH>(GetCurrentObject(dc, OBJ_BRUSH)));
        if (transformed) {
            SetWorldTransform(dc, &transform);
        }
    });
}

void GdiCanvas::fill_rect(const CanvasRect& rect, Color color) {
    fill_with(color, [&rect](HDC dc) {
        const PixelRect area = to_device(rect);
        XFORM transform{};
        const bool turned = GetGraphicsMode(dc) == GM_ADVANCED && GetWorldTransform(dc, &transform) &&
                            (transform.eM12 != 0 || transform.eM21 != 0);
        if (turned) {
            // FillRect maps only two corners, which would leave a rotated rectangle upright.
            const POINT corners[] = {
                {area.left, area.top}, {area.right, area.top}, {area.right, area.bottom}, {area.left, area.bottom}};
            Polygon(dc, corners, 4);
        } else {
            const RECT win32_area = to_win32(area);
            FillRect(dc, &win32_area, static_cast<HBRUSH>(GetCurrentObject(dc, OBJ_BRUSH)));
        }
    });
}

void GdiCanvas::fill_rounded_rect(const CanvasRect& rect, float radius, Color color) {
    fill_with(color, [&rect, radius](HDC dc) {
        const PixelRect area = to_device(rect);
        const int corner = corner_diameter(radius);
        RoundRect(dc, area.left, area.top, area.right, area.bottom, corner, corner);
    });
}

void GdiCanvas::stroke_rounded_rect(const CanvasRect& rect, float radius, Color color, float width) {
    stroke_with(color, width, [&rect, radius](HDC dc) {
        const PixelRect area = to_device(rect);
        const int corner = corner_diameter(radius);
        RoundRect(dc, area.left, area.top, area.right, area.bottom, corner, corner);
    });
}

void GdiCanvas::fill_ellipse(const CanvasRect& rect, Color color) {
    fill_with(color, [&rect](HDC dc) {
        const PixelRect area = to_device(rect);
        Ellipse(dc, area.left, area.top, area.right, area.bottom);
    });
}

void GdiCanvas::stroke_ellipse(const CanvasRect& rect, Color color, float width) {
    stroke_with(color, width, [&rect](HDC dc) {
        const PixelRect area = to_device(rect);
        Ellipse(dc, area.left, area.top, area.right, area.bottom);
    });
}

void GdiCanvas::draw_line(Point from, Point to, Color color, float width) {
    stroke_with(color, width, [from, to](HDC dc) {
        const POINT start = to_device(from);
        const POINT end = to_device(to);
        MoveToEx(dc, start.x, start.y, nullptr);
        LineTo(dc, end.x, end.y);
    });
}

void GdiCanvas::draw_polyline(std::span<const Point> points, Color color, float width) {
    if (points.size() < 2) {
        return;
    }
    stroke_with(color, width, [points](HDC dc) {
        const POINT start = to_device(points.front());
        MoveToEx(dc, start.x, start.y, nullptr);
        for (const Point& point : points.subspan(1)) {
            const POINT next = to_device(point);
            LineTo(dc, next.x, next.y);
        }
    });
}

void GdiCanvas::fill_triangle(Point a, Point b, Point c, Color color) {
    fill_with(color, [a, b, c](HDC dc) {
        const POINT corners[] = {to_device(a), to_device(b), to_device(c)};
        Polygon(dc, corners, 3);
    });
}

bool GdiCanvas::build_path(const Path& path) {
    if (!began_ || path.empty() || !BeginPath(draw_dc_)) {
        return false;
    }
    bool figure_open = false;
    for (const PathSegment& segment : path.segments()) {
        switch (segment.kind) {
        case PathSegmentKind::move_to: {
            const POINT point = to_device(segment.p1);
            MoveToEx(draw_dc_, point.x, point.y, nullptr);
            figure_open = true;
            break;
        }
        case PathSegmentKind::line_to:
            if (figure_open) {
                const POINT point = to_device(segment.p1);
                LineTo(draw_dc_, point.x, point.y);
            }
            break;
        case PathSegmentKind::cubic_to:
            if (figure_open) {
                const POINT points[] = {to_device(segment.p1), to_device(segment.p2), to_device(segment.p3)};
                PolyBezierTo(draw_dc_, points, 3);
            }
            break;
        case PathSegmentKind::close:
            if (figure_open) {
                CloseFigure(draw_dc_);
            }
            figure_open = false;
            break;
        }
    }
    if (!EndPath(draw_dc_)) {
        AbortPath(draw_dc_);  // an open bracket would swallow every later drawing of the frame
        return false;
    }
    return true;
}

void GdiCanvas::stroke_path(const Path& path, Color color, float width) {
    if (build_path(path)) {
        stroke_with(color, width, [](HDC dc) { StrokePath(dc); });
    }
}

void GdiCanvas::fill_path(const Path& path, Color color, bool nonzero) {
    if (build_path(path)) {
        fill_with(color, [nonzero](HDC dc) {
            const int previous = SetPolyFillMode(dc, nonzero ? WINDING : ALTERNATE);
            FillPath(dc);
            SetPolyFillMode(dc, previous);
        });
    }
}

void GdiCanvas::draw_text(std::wstring_view text, const CanvasRect& rect, const TextDrawStyle& style) {
    if (!began_ || text.empty()) {
        return;
    }
    drawn_ = true;
    RECT area = to_win32(to_device(rect));
    const HFONT font = style.font >= 1 && style.font <= fonts_.size() ? fonts_[style.font - 1] : nullptr;
    const Selection with_font(draw_dc_, font);
    const int previous_mode = SetBkMode(draw_dc_, TRANSPARENT);
    const COLORREF previous_color = SetTextColor(draw_dc_, to_colorref(style.color));
    const auto length = static_cast<int>(std::min<std::size_t>(text.size(), std::numeric_limits<int>::max()));
    const UINT format = text_format(style);
    if (!style.single_line && style.vertical_alignment != VerticalAlignment::top) {
        // DrawText aligns only single lines vertically: measure the wrapped block and move
        // its top down, as Direct2D does; a block taller than the rectangle keeps its top.
        RECT block = area;
        DrawTextW(draw_dc_, text.data(), length, &block, format | DT_CALCRECT);
        area.top = wrapped_text_top(area.top, area.bottom, block.bottom - block.top, style.vertical_alignment);
    }
    DrawTextW(draw_dc_, text.data(), length, &area, format);
    SetTextColor(draw_dc_, previous_color);
    SetBkMode(draw_dc_, previous_mode);
}

void GdiCanvas::draw_image(const Image& image, const CanvasRect& destination, float opacity, bool smooth) {
    if (!began_ || !image.valid()) {
        return;
    }
    drawn_ = true;
    const std::uint32_t width = image.width();
    const std::uint32_t height = image.height();
    const PixelRect target = to_device(destination);
    const std::optional<PixelSize> size = pixel_size(target);
    if (!size || height > static_cast<std::uint32_t>(std::numeric_limits<LONG>::max())) {
        return;  // AlphaBlend neither mirrors nor takes an empty destination
    }

    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biWidth = static_cast<LONG>(width);
    info.bmiHeader.biHeight = -static_cast<LONG>(height);  // top-down rows, as the image keeps them
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    const vantrel::UniqueBitmap bitmap(CreateDIBSection(draw_dc_, &info, DIB_RGB_COLORS, &bits, nullptr, 0));
    if (!bitmap || bits == nullptr) {
        return;
    }
    const std::size_t row_bytes = std::size_t{width} * 4;
    const std::span<const std::uint8_t> pixels = image.pixels();
    for (std::uint32_t row = 0; row < height; ++row) {
        std::memcpy(static_cast<std::uint8_t*>(bits) + row * row_bytes,
                    pixels.data() + std::size_t{row} * image.stride(), row_bytes);
    }
    const vantrel::UniqueMemoryDc source(CreateCompatibleDC(draw_dc_));
    if (!source) {
        return;
    }
    const Selection with_bitmap(source.get(), bitmap.get());
    const int previous_mode = SetStretchBltMode(draw_dc_, smooth ? HALFTONE : COLORONCOLOR);
    // The pixels are premultiplied, as AC_SRC_ALPHA expects.
    const BLENDFUNCTION blend{AC_SRC_OVER, 0, image_constant_alpha(opacity, opacity_), AC_SRC_ALPHA};
    AlphaBlend(draw_dc_, target.left, target.top, size->width, size->height, source.get(), 0, 0,
               static_cast<int>(width), static_cast<int>(height), blend);
    SetStretchBltMode(draw_dc_, previous_mode);
}

bool GdiCanvas::finish() {
    if (!began_) {
        give_back_buffer();
        return result_;
    }
    began_ = false;
    HDC back_dc = back_buffer_->dc();
    RestoreDC(back_dc, saved_state_);  // also drops the viewport offset and clip of the start
    saved_state_ = 0;
    save_stack_.clear();
    const std::optional<PixelSize> copied = pixel_size(copy_rect_);
    if (!drawn_ || !copied) {
        result_ = true;
    } else {
        result_ = BitBlt(target_, copy_rect_.left, copy_rect_.top, copied->width, copied->height, back_dc,
                         copy_rect_.left - target_rect_.left, copy_rect_.top - target_rect_.top, SRCCOPY) != FALSE;
    }
    draw_dc_ = nullptr;
    give_back_buffer();
    return result_;
}

void GdiCanvas::give_back_buffer() noexcept {
    if (back_buffer_ != nullptr) {
        cache_->give_back(*back_buffer_);
        back_buffer_ = nullptr;
    }
}

}  // namespace

std::unique_ptr<Canvas> create_gdi_canvas(HDC target, const RECT& target_rect, FontList fonts) {
    auto canvas = std::make_unique<GdiCanvas>(target, target_rect, fonts);
    if (!canvas->began()) {
        return nullptr;
    }
    return canvas;
}

}  // namespace win32_ui::ui::graphics
