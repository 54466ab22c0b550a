// Each drawing operation of a session as Direct2D calls on the thread's render target.
#include "win32_ui/graphics/direct2d_session.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <limits>

#include "win32_ui/graphics/direct2d_arithmetic.h"
#include "win32_ui/graphics/direct2d_fault_injection.h"
#include "win32_ui/graphics/direct2d_target.h"
#include "win32_ui/graphics/directwrite_text.h"
#include "win32_ui/graphics/graphics_factories.h"
#include "win32_ui/graphics/image.h"

namespace win32_ui::ui::graphics {
namespace {

using Microsoft::WRL::ComPtr;

D2D1_POINT_2F to_d2d(Point point) noexcept {
    return {point.x, point.y};
}

D2D1_RECT_F to_d2d(const CanvasRect& rect) noexcept {
    return {rect.left, rect.top, rect.right, rect.bottom};
}

D2D1_MATRIX_3X2_F to_d2d(const Transform& transform) noexcept {
    return {transform.m11, transform.m12, transform.m21, transform.m22, transform.dx, transform.dy};
}

D2D1_ROUNDED_RECT rounded(const CanvasRect& rect, float radius) noexcept {
    return {to_d2d(rect), radius, radius};
}

D2D1_ELLIPSE to_d2d_ellipse(const CanvasRect& rect) noexcept {
    const EllipseShape shape = inscribed_ellipse(rect);
    return {to_d2d(shape.centre), shape.radius_x, shape.radius_y};
}

// Replaces the geometry by one of straight lines within Direct2D's default flattening tolerance
// (a quarter pixel). Wine's Direct2D strokes a cubic segment as its chord and fills a figure
// holding one not at all; Direct2D tessellates curves into lines anyway, so the picture is the
// same everywhere.
HRESULT flatten(ID2D1Factory* factory, D2D1_FILL_MODE mode, ComPtr<ID2D1PathGeometry>& geometry) noexcept {
    ComPtr<ID2D1PathGeometry> flat;
    ComPtr<ID2D1GeometrySink> sink;
    HRESULT result = factory->CreatePathGeometry(flat.GetAddressOf());
    if (SUCCEEDED(result)) {
        result = flat->Open(sink.GetAddressOf());
    }
    if (SUCCEEDED(result)) {
        sink->SetFillMode(mode);
        result = geometry->Simplify(D2D1_GEOMETRY_SIMPLIFICATION_OPTION_LINES, nullptr,
                                    D2D1_DEFAULT_FLATTENING_TOLERANCE, sink.Get());
        const HRESULT closed = sink->Close();
        result = FAILED(result) ? result : closed;
    }
    if (SUCCEEDED(result)) {
        geometry = std::move(flat);
    }
    return result;
}

}  // namespace

Direct2dSession::Direct2dSession(HDC dc, const RECT& rect) noexcept {
    if (dc == nullptr || rect.right <= rect.left || rect.bottom <= rect.top) {
        return;
    }
    try {
        thread_target_ = &Direct2dTarget::for_this_thread();
    } catch (const std::exception&) {
        return;  // no thread state: the frame falls back to GDI
    }
    ComPtr<ID2D1DCRenderTarget> target;
    if (FAILED(thread_target_->bind(dc, rect, target))) {
        thread_target_ = nullptr;
        return;
    }
    target->SetTransform(D2D1::IdentityMatrix());
    target->SetAntialiasMode(D2D1_ANTIALIAS_MODE_PER_PRIMITIVE);
    target->BeginDraw();
    HRESULT result = injected_failure(Direct2dCall::brush);
    if (SUCCEEDED(result)) {
        result = target->CreateSolidColorBrush(D2D1::ColorF(0, 0, 0, 1), brush_.GetAddressOf());
    }
    if (FAILED(result)) {
        const HRESULT ended = target->EndDraw();
        thread_target_->unbind(result == recreate_target_error || ended == recreate_target_error);
        thread_target_ = nullptr;
        return;
    }
    target_ = std::move(target);
    began_ = true;
    ok_ = true;
}

Direct2dSession::~Direct2dSession() {
    end();
}

bool Direct2dSession::end() noexcept {
    if (!began_) {
        return ok_;
    }
    began_ = false;
    brush_.Reset();
    pop_to(0);
    saved_.clear();
    HRESULT result = target_->EndDraw();
    if (const HRESULT injected = injected_failure(Direct2dCall::end_draw); FAILED(injected)) {
        result = injected;  // drawing still ended, as it must for the next frame
    }
    target_.Reset();
    if (result == recreate_target_error) {
        recreate_ = true;
    }
    thread_target_->unbind(recreate_);
    thread_target_ = nullptr;
    ok_ = ok_ && SUCCEEDED(result);
    return ok_;
}

bool Direct2dSession::use_color(COLORREF color) noexcept {
    if (!target_) {
        return false;
    }
    const ColorF channels = brush_color(color, opacity_);
    brush_->SetColor(D2D1::ColorF(channels.red, channels.green, channels.blue, channels.alpha));
    return true;
}

void Direct2dSession::fail(HRESULT result) noexcept {
    ok_ = false;
    if (result == recreate_target_error) {
        recreate_ = true;
    }
}

void Direct2dSession::clear(COLORREF color) noexcept {
    if (target_) {
        const ColorF channels = brush_color(color, 1);
        target_->Clear(D2D1::ColorF(channels.red, channels.green, channels.blue, 1));
    }
}

void Direct2dSession::fill_rect(const CanvasRect& rect, COLORREF color) noexcept {
    if (use_color(color)) {
        target_->FillRectangle(to_d2d(rect), brush_.Get());
    }
}

void Direct2dSession::fill_rounded_rect(const CanvasRect& rect, float radius, COLORREF color) noexcept {
    if (use_color(color)) {
        target_->FillRoundedRectangle(rounded(rect, radius), brush_.Get());
    }
}

void Direct2dSession::stroke_rounded_rect(const CanvasRect& rect, float radius, COLORREF color, float width) noexcept {
    if (use_color(color)) {
        target_->DrawRoundedRectangle(rounded(rect, radius), brush_.Get(), width, nullptr);
    }
}

void Direct2dSession::fill_ellipse(const CanvasRect& rect, COLORREF color) noexcept {
    if (use_color(color)) {
        target_->FillEllipse(to_d2d_ellipse(rect), brush_.Get());
    }
}

void Direct2dSession::stroke_ellipse(const CanvasRect& rect, COLORREF color, float width) noexcept {
    if (use_color(color)) {
        target_->DrawEllipse(to_d2d_ellipse(rect), brush_.Get(), width, nullptr);
    }
}

void Direct2dSession::draw_line(Point from, Point to, COLORREF color, float width) noexcept {
    if (use_color(color)) {
        target_->DrawLine(to_d2d(from), to_d2d(to), brush_.Get(), width, nullptr);
    }
}

void Direct2dSession::draw_polyline(std::span<const Point> points, COLORREF color, float width) noexcept {
    if (points.size() < 2 || !target_) {
        return;
    }
    try {
        Path path;
        path.move_to(points.front());
        for (const Point& point : points.subspan(1)) {
            path.line_to(point);
        }
        stroke_path(path, color, width);
    } catch (const std::exception&) {
        ok_ = false;
    }
}

void Direct2dSession::fill_triangle(Point a, Point b, Point c, COLORREF color) noexcept {
    if (!target_) {
        return;
    }
    try {
        Path path;
        path.move_to(a).line_to(b).line_to(c).close();
        fill_path(path, color, true);
    } catch (const std::exception&) {
        ok_ = false;
    }
}

ComPtr<ID2D1PathGeometry> Direct2dSession::geometry_of(const Path& path, bool filled, D2D1_FILL_MODE mode) noexcept {
    ID2D1Factory* factory = direct2d_factory();
    ComPtr<ID2D1PathGeometry> geometry;
    ComPtr<ID2D1GeometrySink> sink;
    HRESULT result = factory == nullptr ? E_INVALIDARG : factory->CreatePathGeometry(geometry.GetAddressOf());
    if (SUCCEEDED(result)) {
        result = geometry->Open(sink.GetAddressOf());
    }
    if (SUCCEEDED(result)) {
        sink->SetFillMode(mode);
        const D2D1_FIGURE_BEGIN begin = filled ? D2D1_FIGURE_BEGIN_FILLED : D2D1_FIGURE_BEGIN_HOLLOW;
        bool figure_open = false;
        for (const PathSegment& segment : path.segments()) {
            switch (segment.kind) {
            case PathSegmentKind::move_to:
                if (figure_open) {
                    sink->EndFigure(D2D1_FIGURE_END_OPEN);
                }
                sink->BeginFigure(to_d2d(segment.p1), begin);
                figure_open = true;
                break;
            case PathSegmentKind::line_to:
                if (figure_open) {
                    sink->AddLine(to_d2d(segment.p1));
                }
                break;
            case PathSegmentKind::cubic_to:
                if (figure_open) {
                    const D2D1_BEZIER_SEGMENT bezier{to_d2d(segment.p1), to_d2d(segment.p2), to_d2d(segment.p3)};
                    sink->AddBezier(&bezier);
                }
                break;
            case PathSegmentKind::close:
                if (figure_open) {
                    sink->EndFigure(D2D1_FIGURE_END_CLOSED);
                }
                figure_open = false;
                break;
            }
        }
        if (figure_open) {
            sink->EndFigure(D2D1_FIGURE_END_OPEN);
        }
        result = sink->Close();
    }
    const bool curved = std::any_of(path.segments().begin(), path.segments().end(), [](const PathSegment& segment) {
        return segment.kind == PathSegmentKind::cubic_to;
    });
    if (SUCCEEDED(result) && curved) {
        result = flatten(factory, mode, geometry);
    }
    if (FAILED(result)) {
        fail(result);
        return nullptr;
    }
    return geometry;
}

void Direct2dSession::stroke_path(const Path& path, COLORREF color, float width) noexcept {
    if (path.empty() || !target_) {
        return;
    }
    const ComPtr<ID2D1PathGeometry> geometry = geometry_of(path, false, D2D1_FILL_MODE_WINDING);
    if (geometry && use_color(color)) {
        target_->DrawGeometry(geometry.Get(), brush_.Get(), width, nullptr);
    }
}

void Direct2dSession::fill_path(const Path& path, COLORREF color, bool nonzero) noexcept {
    if (path.empty() || !target_) {
        return;
    }
    const ComPtr<ID2D1PathGeometry> geometry =
        geometry_of(path, true, nonzero ? D2D1_FILL_MODE_WINDING : D2D1_FILL_MODE_ALTERNATE);
    if (geometry && use_color(color)) {
        target_->FillGeometry(geometry.Get(), brush_.Get(), nullptr);
    }
}

void Direct2dSession::draw_text(std::wstring_view text, const CanvasRect& rect,
                                const Direct2dTextStyle& style) noexcept {
    if (!target_ || directwrite_factory() == nullptr || text.empty()) {
        return;
    }
    if (text.size() > std::numeric_limits<UINT32>::max()) {
        ok_ = false;
        return;
    }
    const float width = std::max(rect.right - rect.left, 0.0f);
    const float height = std::max(rect.bottom - rect.top, 0.0f);
    if (!(width > 0) || !(height > 0)) {
        return;
    }
    try {
        TextCaches& caches = TextCaches::for_this_thread();
        const TextFormatKey key =
            make_text_format_key(style.font, text_layout_options(style.horizontal_alignment, style.vertical_alignment,
                                                                 style.single_line, style.right_to_left));
        CachedTextFormat format;
        if (const HRESULT result = caches.cached_text_format(key, style.end_ellipsis, format); FAILED(result)) {
            fail(result);
            return;
        }
        ComPtr<IDWriteTextLayout> layout;
        if (const HRESULT result =
                caches.cached_text_layout(key, format, text, width, height, style.end_ellipsis, layout);
            FAILED(result)) {
            fail(result);
            return;
        }
        use_color(style.color);
        // Clipped to the box with a clip of our own: Wine's Direct2D ignores
        // D2D1_DRAW_TEXT_OPTIONS_CLIP, and Windows clips the same way for that option.
        target_->PushAxisAlignedClip(to_d2d(rect), D2D1_ANTIALIAS_MODE_ALIASED);
        target_->DrawTextLayout({rect.left, rect.top}, layout.Get(), brush_.Get(), D2D1_DRAW_TEXT_OPTIONS_NONE);
        target_->PopAxisAlignedClip();
    } catch (const std::exception&) {
        ok_ = false;  // no memory for the cache entry: this text is missing from the frame
    }
}

void Direct2dSession::draw_image(const Image& image, const CanvasRect& destination, float opacity,
                                 bool smooth) noexcept {
    if (!target_ || !image.valid() || destination.empty()) {
        return;
    }
    ComPtr<ID2D1Bitmap> bitmap;
    try {
        if (const HRESULT result = thread_target_->bitmap_of(image, bitmap); FAILED(result)) {
            fail(result);
            return;
        }
    } catch (const std::exception&) {
        ok_ = false;
        return;
    }
    const D2D1_RECT_F area = to_d2d(destination);
    target_->DrawBitmap(
        bitmap.Get(), &area, clamp_opacity(opacity * opacity_),
        smooth ? D2D1_BITMAP_INTERPOLATION_MODE_LINEAR : D2D1_BITMAP_INTERPOLATION_MODE_NEAREST_NEIGHBOR, nullptr);
}

void Direct2dSession::save() noexcept {
    try {
        saved_.push_back({transform_, opacity_, pushed_.size()});
    } catch (const std::exception&) {
        ok_ = false;  // a restore would then undo more than this save: the frame is not right
    }
}

void Direct2dSession::restore() noexcept {
    if (saved_.empty()) {
        return;
    }
    const SavedState state = saved_.back();
    saved_.pop_back();
    pop_to(state.pushed);
    transform_ = state.transform;
    opacity_ = state.opacity;
    if (target_) {
        target_->SetTransform(to_d2d(transform_));
    }
}

void Direct2dSession::pop_to(std::size_t depth) noexcept {
    while (pushed_.size() > depth) {
        if (target_) {
            if (pushed_.back().layer) {
                target_->PopLayer();
            } else {
                target_->PopAxisAlignedClip();
            }
        }
        pushed_.pop_back();
    }
}

CanvasRect Direct2dSession::drawable_area() const noexcept {
    constexpr float unbounded = std::numeric_limits<float>::max();
    return pushed_.empty() ? CanvasRect{-unbounded, -unbounded, unbounded, unbounded} : pushed_.back().area;
}

void Direct2dSession::clip_rect(const CanvasRect& rect) noexcept {
    if (!target_) {
        return;
    }
    const CanvasRect before = drawable_area();
    const CanvasRect area = intersection(before, bounds_under(rect, transform_));
    try {
        pushed_.push_back({nullptr, area});
    } catch (const std::exception&) {
        ok_ = false;
        return;
    }
    if (!is_empty(area)) {
        target_->PushAxisAlignedClip(to_d2d(rect), D2D1_ANTIALIAS_MODE_ALIASED);
        return;
    }
    // Wine's Direct2D draws everywhere inside two clips that do not meet (a row scrolled just
    // above its list then covered the header): an empty clip goes in as a point of the area
    // drawn so far, in target pixels.
    const float x = std::isfinite(before.left) ? before.left : 0.0f;
    const float y = std::isfinite(before.top) ? before.top : 0.0f;
    target_->SetTransform(D2D1::IdentityMatrix());
    target_->PushAxisAlignedClip({x, y, x, y}, D2D1_ANTIALIAS_MODE_ALIASED);
    target_->SetTransform(to_d2d(transform_));
}

void Direct2dSession::set_transform(const Transform& transform) noexcept {
    transform_ = transform;
    if (target_) {
        target_->SetTransform(to_d2d(transform_));
    }
}

void Direct2dSession::set_opacity(float opacity) noexcept {
    opacity_ = clamp_opacity(opacity);
}

bool Direct2dSession::push_layer(const CanvasRect& bounds, float opacity) noexcept {
    if (!target_) {
        return false;
    }
    ComPtr<ID2D1Layer> layer;
    if (const HRESULT result = target_->CreateLayer(nullptr, layer.GetAddressOf()); FAILED(result) || !layer) {
        fail(FAILED(result) ? result : E_POINTER);
        return false;
    }
    try {
        pushed_.push_back({layer, intersection(drawable_area(), bounds_under(bounds, transform_))});
    } catch (const std::exception&) {
        ok_ = false;
        return false;
    }
    const D2D1_LAYER_PARAMETERS parameters{to_d2d(bounds),
                                           nullptr,
                                           D2D1_ANTIALIAS_MODE_PER_PRIMITIVE,
                                           D2D1::IdentityMatrix(),
                                           clamp_opacity(opacity),
                                           nullptr,
                                           D2D1_LAYER_OPTIONS_NONE};
    target_->PushLayer(&parameters, layer.Get());
    return true;
}

void Direct2dSession::pop_layer() noexcept {
    // Clips pushed inside the layer end with it, as Direct2D pops in reverse order only.
    for (std::size_t depth = pushed_.size(); depth > 0; --depth) {
        if (pushed_[depth - 1].layer) {
            pop_to(depth - 1);
            return;
        }
    }
}

}  // namespace win32_ui::ui::graphics
