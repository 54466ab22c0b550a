// The recording canvas: each call appended with the state a real canvas would draw it in.
#include "support/modern/recording_canvas.h"

#include <algorithm>
#include <utility>

namespace vantrel::testing {

using win32_ui::ui::graphics::clamp_opacity;

std::vector<CanvasCall> RecordingCanvas::calls_of(CanvasOp op) const {
    std::vector<CanvasCall> matching;
    std::copy_if(calls_.begin(), calls_.end(), std::back_inserter(matching),
                 [op](const CanvasCall& call) { return call.op == op; });
    return matching;
}

std::vector<CanvasOp> RecordingCanvas::ops() const {
    std::vector<CanvasOp> ops;
    ops.reserve(calls_.size());
    for (const CanvasCall& call : calls_) {
        ops.push_back(call.op);
    }
    return ops;
}

void RecordingCanvas::record(CanvasOp op, CanvasRect rect, Color color, float value, std::wstring text) {
    CanvasCall& call = calls_.emplace_back();
    call.op = op;
    call.rect = rect;
    call.color = color;
    call.transform = state_.transform;
    call.opacity = state_.opacity;
    call.value = value;
    call.text = std::move(text);
}

win32_ui::ui::graphics::CanvasBackend RecordingCanvas::backend_kind() const {
    return win32_ui::ui::graphics::CanvasBackend::direct2d;
}

bool RecordingCanvas::supports(std::uint32_t) const {
    return true;
}

void RecordingCanvas::save() {
    saved_.push_back(state_);
    record(CanvasOp::save);
}

void RecordingCanvas::restore() {
    if (!saved_.empty()) {
        state_ = saved_.back();
        saved_.pop_back();
    }
    record(CanvasOp::restore);
}

void RecordingCanvas::clip_rect(const CanvasRect& rect) {
    record(CanvasOp::clip_rect, rect);
}

void RecordingCanvas::set_transform(const Transform& transform) {
    state_.transform = transform;
    record(CanvasOp::set_transform);
}

void RecordingCanvas::set_opacity(float opacity) {
    state_.opacity = clamp_opacity(opacity);
    record(CanvasOp::set_opacity);
}

bool RecordingCanvas::push_layer(const CanvasRect& bounds, float opacity) {
    saved_.push_back(state_);
    record(CanvasOp::push_layer, bounds, {}, opacity);
    return true;
}

void RecordingCanvas::pop_layer() {
    if (!saved_.empty()) {
        state_ = saved_.back();
        saved_.pop_back();
    }
    record(CanvasOp::pop_layer);
}

void RecordingCanvas::clear(Color color) {
    record(CanvasOp::clear, {}, color);
}

void RecordingCanvas::fill_rect(const CanvasRect& rect, Color color) {
    record(CanvasOp::fill_rect, rect, color);
}

void RecordingCanvas::fill_rounded_rect(const CanvasRect& rect, float radius, Color color) {
    record(CanvasOp::fill_rounded_rect, rect, color, radius);
}

void RecordingCanvas::stroke_rounded_rect(const CanvasRect& rect, float, Color color, float width) {
    record(CanvasOp::stroke_rounded_rect, rect, color, width);
}

void RecordingCanvas::fill_ellipse(const CanvasRect& rect, Color color) {
    record(CanvasOp::fill_ellipse, rect, color);
}

void RecordingCanvas::stroke_ellipse(const CanvasRect& rect, Color color, float width) {
    record(CanvasOp::stroke_ellipse, rect, color, width);
}

void RecordingCanvas::draw_line(Point from, Point to, Color color, float width) {
    record(CanvasOp::draw_line, {from.x, from.y, to.x, to.y}, color, width);
}

void RecordingCanvas::draw_polyline(std::span<const Point> points, Color color, float width) {
    record(CanvasOp::draw_polyline, {}, color, width);
    calls_.back().points.assign(points.begin(), points.end());
}

void RecordingCanvas::fill_triangle(Point a, Point b, Point c, Color color) {
    record(CanvasOp::fill_triangle, {}, color);
    calls_.back().points = {a, b, c};
}

void RecordingCanvas::stroke_path(const win32_ui::ui::graphics::Path&, Color color, float width) {
    record(CanvasOp::stroke_path, {}, color, width);
}

void RecordingCanvas::fill_path(const win32_ui::ui::graphics::Path&, Color color, bool) {
    record(CanvasOp::fill_path, {}, color);
}

void RecordingCanvas::draw_text(std::wstring_view text, const CanvasRect& rect,
                                const win32_ui::ui::graphics::TextDrawStyle& style) {
    record(CanvasOp::draw_text, rect, style.color, 0, std::wstring(text));
    calls_.back().text_style = style;
}

void RecordingCanvas::draw_image(const win32_ui::ui::graphics::Image& image, const CanvasRect& destination,
                                 float opacity, bool) {
    record(CanvasOp::draw_image, destination, {}, opacity);
    calls_.back().image = &image;
}

bool RecordingCanvas::finish() {
    record(CanvasOp::finish);
    return true;
}

}  // namespace vantrel::testing
