// One frame of anti-aliased Direct2D drawing on a device context, through the thread's render
// target. The Direct2D canvas forwards to it; the host also owner-draws native controls with it.
#pragma once

#include <d2d1.h>
#include <windows.h>
#include <wrl/client.h>

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "win32_ui/graphics/drawing_values.h"
#include "win32_ui/graphics/image.h"

namespace win32_ui::ui::graphics {

class Direct2dTarget;

// The text options of a session; the Direct2D canvas builds it from a TextDrawStyle.
struct Direct2dTextStyle {
    HFONT font = nullptr;  // null: "Segoe UI", 12 pixels, regular; not owned
    COLORREF color = 0;
    HorizontalAlignment horizontal_alignment = HorizontalAlignment::leading;
    VerticalAlignment vertical_alignment = VerticalAlignment::top;
    bool single_line = true;
    bool end_ellipsis = false;
    bool right_to_left = false;
};

// Begun by its constructor, ended by end or the destructor. Rectangles and points are in
// pixels from the top-left corner of the rectangle the session was bound to. While it is
// open the session holds the thread's render target, so a second session of the thread stays
// closed until it ends. Drawing reports no error: a failure makes end answer false. Used on
// the thread that made it.
class Direct2dSession {
public:
    // Stays closed for a null DC or an empty rectangle, while another session of this thread
    // is open, and when no render target can be made, bound or begun.
    Direct2dSession(HDC dc, const RECT& rect) noexcept;
    ~Direct2dSession();  // ends drawing like end when still open
    Direct2dSession(const Direct2dSession&) = delete;
    Direct2dSession& operator=(const Direct2dSession&) = delete;

    bool is_open() const noexcept { return began_ && target_ && brush_; }
    // Pops what is still pushed, ends drawing and gives the target back; true when everything
    // was drawn. Later calls answer the same and do nothing.
    bool end() noexcept;

    // The whole rectangle within the clips, opaque; the transform does not apply.
    void clear(COLORREF color) noexcept;
    void fill_rect(const CanvasRect& rect, COLORREF color) noexcept;
    void fill_rounded_rect(const CanvasRect& rect, float radius, COLORREF color) noexcept;
    void stroke_rounded_rect(const CanvasRect& rect, float radius, COLORREF color, float width) noexcept;
    void fill_ellipse(const CanvasRect& rect, COLORREF color) noexcept;
    void stroke_ellipse(const CanvasRect& rect, COLORREF color, float width) noexcept;
    void draw_line(Point from, Point to, COLORREF color, float width) noexcept;
    void draw_polyline(std::span<const Point> points, COLORREF color, float width) noexcept;
    void fill_triangle(Point a, Point b, Point c, COLORREF color) noexcept;
    void stroke_path(const Path& path, COLORREF color, float width) noexcept;
    void fill_path(const Path& path, COLORREF color, bool nonzero) noexcept;
    void draw_text(std::wstring_view text, const CanvasRect& rect, const Direct2dTextStyle& style) noexcept;
    void draw_image(const Image& image, const CanvasRect& destination, float opacity, bool smooth) noexcept;

    void save() noexcept;
    void restore() noexcept;
    void clip_rect(const CanvasRect& rect) noexcept;
    void set_transform(const Transform& transform) noexcept;
    void set_opacity(float opacity) noexcept;
    bool push_layer(const CanvasRect& bounds, float opacity) noexcept;
    void pop_layer() noexcept;

private:
    // A clip or a layer pushed on the target. Direct2D pops them strictly in reverse order, so
    // clips and layers share one stack.
    struct Pushed {
        Microsoft::WRL::ComPtr<ID2D1Layer> layer;  // null for an axis-aligned clip
        CanvasRect area;                           // target pixels that may still be drawn; may be empty
    };
    struct SavedState {
        Transform transform;
        float opacity;
        std::size_t pushed;  // depth of the stack
    };

    // Recolours the brush with the session opacity as alpha; false without a target.
    bool use_color(COLORREF color) noexcept;
    // The primitive failed; a lost device also drops the target when the session ends.
    void fail(HRESULT result) noexcept;
    void pop_to(std::size_t depth) noexcept;
    // The target pixels the clips and layers pushed so far leave to drawing.
    CanvasRect drawable_area() const noexcept;
    Microsoft::WRL::ComPtr<ID2D1PathGeometry> geometry_of(const Path& path, bool filled, D2D1_FILL_MODE mode) noexcept;

    Direct2dTarget* thread_target_ = nullptr;             // not owned; held from begin to end
    Microsoft::WRL::ComPtr<ID2D1DCRenderTarget> target_;  // the thread's, while the session draws
    Microsoft::WRL::ComPtr<ID2D1SolidColorBrush> brush_;  // recoloured by every primitive
    bool began_ = false;
    bool ok_ = false;
    bool recreate_ = false;  // a call answered D2DERR_RECREATE_TARGET
    Transform transform_;
    float opacity_ = 1;
    std::vector<Pushed> pushed_;
    std::vector<SavedState> saved_;
};

}  // namespace win32_ui::ui::graphics
