// The surface's frames: invalidation and the frame timer, the layout pass with its native
// hosts and command hooks, scrolling and the pinned view, tooltips, semantics notifications,
// and painting with Direct2D and a GDI retry.
#include <windows.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstddef>
#include <vector>

#include "win32_ui/graphics/canvas.h"
#include "win32_ui/graphics/canvas_factory.h"
#include "win32_ui/graphics/system_theme.h"
#include "win32_ui/modern/interactive.h"
#include "win32_ui/modern/paint_context.h"
#include "win32_ui/modern/widget.h"
#include "win32_ui/platform/surface_impl.h"
#include "win32_ui/platform/window_background.h"

namespace win32_ui::modern {

using platform::clamped_scroll_offset;
using platform::ContentBox;
using platform::DpiScale;
using platform::InvalidationKind;
using platform::NativeHostContext;
using platform::NativeHostPlacement;
using platform::surface_font_count;
using platform::WantedTool;
using ui::graphics::PixelRect;

namespace {

constexpr UINT frame_interval_ms = 15;
constexpr float tooltip_max_width_dips = 360;
constexpr float focus_ring_margin_dips = 4;  // the ring drawn around a focused view's bounds

PixelRect pixel_rect(const RECT& rect) noexcept {
    return {rect.left, rect.top, rect.right, rect.bottom};
}

// BeginPaint and EndPaint around one frame, on every path.
class PaintScope {
public:
    explicit PaintScope(HWND window) noexcept : window_(window), dc_(BeginPaint(window, &paint_)) {}
    ~PaintScope() { EndPaint(window_, &paint_); }
    PaintScope(const PaintScope&) = delete;
    PaintScope& operator=(const PaintScope&) = delete;

    HDC dc() const noexcept { return dc_; }
    const RECT& area() const noexcept { return paint_.rcPaint; }

private:
    HWND window_;
    PAINTSTRUCT paint_{};
    HDC dc_;
};

// Sets the paint clip for one render attempt and restores the previous one after it.
class PaintClipScope {
public:
    PaintClipScope(std::optional<ui::graphics::Rect>& clip, const ContentBox& region) noexcept
        : clip_(clip), saved_(clip) {
        clip_ = region.empty() ? std::nullopt
                               : std::optional<ui::graphics::Rect>(ui::graphics::Rect{
                                     region.left, region.top, region.right - region.left, region.bottom - region.top});
    }
    ~PaintClipScope() { clip_ = saved_; }
    PaintClipScope(const PaintClipScope&) = delete;
    PaintClipScope& operator=(const PaintClipScope&) = delete;

private:
    std::optional<ui::graphics::Rect>& clip_;
    std::optional<ui::graphics::Rect> saved_;
};

// Counts one layout pass while it runs, however it ends.
class LayoutDepthScope {
public:
    explicit LayoutDepthScope(std::uint32_t& depth) noexcept : depth_(depth) { ++depth_; }
    ~LayoutDepthScope() {
        if (depth_ > 0) {
            --depth_;
        }
    }
    LayoutDepthScope(const LayoutDepthScope&) = delete;
    LayoutDepthScope& operator=(const LayoutDepthScope&) = delete;

private:
    std::uint32_t& depth_;
};

// The rectangles of the window's update region; none when it has none or cannot be read.
std::vector<PixelRect> update_rects(HWND window) {
    const vantrel::UniqueRegion region(CreateRectRgn(0, 0, 0, 0));
    if (!region || GetUpdateRgn(window, region.get(), FALSE) <= NULLREGION) {
        return {};
    }
    const DWORD size = GetRegionData(region.get(), 0, nullptr);
    if (size < sizeof(RGNDATAHEADER)) {
        return {};
    }
    std::vector<std::byte> buffer(size);
    auto* const data = reinterpret_cast<RGNDATA*>(buffer.data());
    if (GetRegionData(region.get(), size, data) != size) {
        return {};
    }
    const auto* const rects = reinterpret_cast<const RECT*>(data->Buffer);
    std::vector<PixelRect> result;
    result.reserve(data->rdh.nCount);
    for (DWORD i = 0; i < data->rdh.nCount; ++i) {
        result.push_back(pixel_rect(rects[i]));
    }
    return result;
}

// Hidden or collapsed when the view or any of its ancestors is.
layout::Visibility visibility_in_tree(const View& view) {
    for (const View* current = &view; current != nullptr; current = current->parent()) {
        if (current->layout_params().visibility != layout::Visibility::visible) {
            return current->layout_params().visibility;
        }
    }
    return layout::Visibility::visible;
}

}  // namespace

void Surface::Impl::invalidate(InvalidationKind kind, const std::optional<ui::graphics::Rect>& area) {
    if (window_ == nullptr) {
        return;
    }
    if (root_.dirty_region().is_whole()) {
        InvalidateRect(window_, nullptr, FALSE);
        return;
    }
    if (kind == InvalidationKind::layout) {
        // The pass runs in the next WM_PAINT and repaints what it moves; the window needs no
        // pixels invalidated to get that message.
        RedrawWindow(window_, nullptr, nullptr, RDW_INTERNALPAINT);
        return;
    }
    // Only the new area: the system's update region keeps the earlier ones apart, so a frame
    // repaints each changed view rather than the box around all of them.
    RECT client{};
    if (!area || !(area->width > 0) || !(area->height > 0) || !GetClientRect(window_, &client)) {
        return;
    }
    const PixelRect visible =
        ui::graphics::intersect(dirty_pixels(*area, dpi_scale(), scroll_offset_), pixel_rect(client));
    if (!visible.empty()) {
        const RECT rect{visible.left, visible.top, visible.right, visible.bottom};
        InvalidateRect(window_, &rect, FALSE);
    }
}

void Surface::Impl::request_frame() {
    if (window_ == nullptr || frame_timer_) {
        return;
    }
    frame_timer_ = SetTimer(window_, timer_id(), frame_interval_ms, nullptr) != 0;
    if (!frame_timer_) {
        RedrawWindow(window_, nullptr, nullptr, RDW_INTERNALPAINT);  // the frame still comes, without pacing
    }
}

void Surface::Impl::relayout() {
    if (!has_content() || window_ == nullptr) {
        return;
    }
    {
        const LayoutDepthScope depth(layout_depth_);
        RECT client{};
        if (GetClientRect(window_, &client)) {
            const DpiScale scale = dpi_scale();
            layout::LayoutContext context;
            context.dpi = scale.effective_dpi();
            context.palette = &palette_;
            context.localization_revision = localization_.revision();
            context.flow_direction = localization_.is_right_to_left() ? layout::FlowDirection::right_to_left
                                                                      : layout::FlowDirection::left_to_right;
            context.text_measurer = &measurer_;
            relocalize_tree(*root_.root(), localization_);
            const RootLayout laid_out = root_.layout({scale.to_dips(static_cast<float>(client.right - client.left)),
                                                      scale.to_dips(static_cast<float>(client.bottom - client.top))},
                                                     context);
            content_height_ = laid_out.content_height;
            native_hosts_.clear();
            if (View* const root = root_.root()) {
                collect_hosts(*root);
            }
            root_.focus_manager().validate();
            clamp_scroll();
            update_tooltips();
        }
    }
    end_layout_pass();
    if (layout_depth_ == 0) {
        if (reveal_pending_) {
            reveal_focused();
        }
        pass_keyboard_focus_on();
    }
}

void Surface::Impl::reveal_focused() {
    if (window_ == nullptr || !has_content()) {
        return;
    }
    if (layout_depth_ != 0 || root_.needs_layout()) {
        reveal_pending_ = true;
        return;
    }
    reveal_pending_ = false;
    const View* const focused = root_.focus_manager().focused();
    for (const View* view = focused; view != nullptr; view = view->parent()) {
        if (view == pinned_) {
            return;  // it never scrolls away
        }
    }
    if (focused == nullptr) {
        return;
    }
    const ui::graphics::Rect bounds = focused->bounds_in_root();
    const std::optional<ui::graphics::Rect> clip = native_clip();
    scroll_to(platform::revealing_scroll_offset(bounds.y - focus_ring_margin_dips,
                                                bounds.y + bounds.height + focus_ring_margin_dips, scroll_offset_,
                                                clip ? clip->y : 0.0f, viewport_height(), content_height_));
}

void Surface::Impl::end_layout_pass() {
    if (semantics_pending_ && window_ != nullptr && layout_depth_ == 0) {
        semantics_pending_ = false;
        if (accessibility_) {
            accessibility_->refresh_and_raise();
        }
    }
}

void Surface::Impl::collect_hosts(View& view) {
    if (auto* const interactive = dynamic_cast<Interactive*>(&view)) {
        const std::optional<std::uint32_t> command = interactive->command();
        interactive->set_activatable(!command || (registry_ != nullptr && registry_->can_execute(*command)));
    }
    if (auto* const host = dynamic_cast<NativeHost*>(&view); host != nullptr && host->attach(window_, host_context())) {
        host->place(placement_of(*host));
        native_hosts_.push_back(host);
    }
    view.for_each_child([this](View& child) { collect_hosts(child); });
}

NativeHostContext Surface::Impl::host_context() const {
    return {&palette_, palette_revision_, localization_.locale(), localization_.revision(),
            localization_.is_right_to_left()};
}

NativeHostPlacement Surface::Impl::placement_of(const NativeHost& host) const {
    return {host.content_bounds(), dpi_,         scale_, scroll_offset_, visibility_in_tree(host),
            host.is_enabled(),     native_clip()};
}

std::optional<ui::graphics::Rect> Surface::Impl::native_clip() const {
    RECT client{};
    if (window_ == nullptr || pinned_ == nullptr ||
        pinned_->layout_params().visibility != layout::Visibility::visible || !GetClientRect(window_, &client)) {
        return std::nullopt;
    }
    const DpiScale scale = dpi_scale();
    return platform::native_clip(pinned_->bounds_in_root(), scroll_offset_,
                                 {scale.to_dips(static_cast<float>(client.right - client.left)),
                                  scale.to_dips(static_cast<float>(client.bottom - client.top))});
}

void Surface::Impl::place_native_hosts() {
    for (NativeHost* host : native_hosts_) {
        host->place(placement_of(*host));
    }
}

float Surface::Impl::viewport_height() const {
    RECT client{};
    if (window_ == nullptr || !GetClientRect(window_, &client)) {
        return 0;
    }
    return dpi_scale().to_dips(static_cast<float>(client.bottom - client.top));
}

void Surface::Impl::clamp_scroll() {
    scroll_offset_ = clamped_scroll_offset(scroll_offset_, content_height_, viewport_height());
    if (accessibility_) {
        accessibility_->set_metrics(dpi_, scale_, scroll_offset_);
    }
    apply_pinned_transform();
}

void Surface::Impl::scroll_by(float notches) {
    const std::optional<ui::graphics::Rect> clip = native_clip();
    const float page = std::max(viewport_height() - (clip ? clip->y : 0.0f), 0.0f);
    scroll_to(scroll_offset_ + wheel_source_->read().upright_distance(notches, page));
}

void Surface::Impl::scroll_to(float offset) {
    const float previous = scroll_offset_;
    scroll_offset_ = offset;
    clamp_scroll();
    if (scroll_offset_ == previous) {
        return;
    }
    if (has_content()) {
        place_native_hosts();
    }
    update_tooltips();
    repaint();
}

void Surface::Impl::apply_pinned_transform() {
    if (pinned_ == nullptr) {
        return;
    }
    // The translation cancels the scrolling for the pinned view.
    const ui::graphics::Transform pinned = ui::graphics::Transform::translation(0, scroll_offset_);
    if (pinned_->transform() == pinned) {
        return;
    }
    pinned_->set_transform(pinned);
    root_.semantics_changed();
}

void Surface::Impl::update_tooltips() {
    if (window_ == nullptr) {
        return;
    }
    std::vector<WantedTool> wanted;
    RECT client{};
    if (View* const root = root_.root(); root != nullptr && GetClientRect(window_, &client)) {
        wanted = collect_tooltips(*root, dpi_scale(), scroll_offset_, pixel_rect(client));
    }
    for (WantedTool& tool : wanted) {
        if (const auto* host = dynamic_cast<const NativeHost*>(tool.view);
            host != nullptr && host->window() != nullptr) {
            tool.entry.window = reinterpret_cast<std::uintptr_t>(host->window());
        }
    }
    tooltips_.update(window_, wanted, static_cast<int>(std::lround(dpi_scale().to_pixels(tooltip_max_width_dips))));
}

void Surface::Impl::create_fonts() {
    fonts_.create(dpi_, scale_);
}

void Surface::Impl::read_animation_setting() {
    BOOL animations = TRUE;
    if (!SystemParametersInfoW(SPI_GETCLIENTAREAANIMATION, 0, &animations, 0)) {
        animations = TRUE;  // unknown counts as on
    }
    root_.animation_clock()->set_animations_enabled(animations != FALSE && !ui::graphics::high_contrast_active());
}

void Surface::Impl::on_content_changed(View* root) {
    ++content_generation_;
    release_pointer(1);
    pointers_down_.clear();
    capture_losses_.clear();
    current_pointer_ = 1;
    if (root == nullptr) {
        native_hosts_.clear();
        content_height_ = 0;
        scroll_offset_ = 0;
        update_tooltips();
        end_layout_pass();
    } else if (window_ != nullptr) {
        relayout();
    }
    repaint();
}

void Surface::Impl::on_semantics_changed() {
    semantics_pending_ = true;
    if (layout_depth_ != 0 || root_.needs_layout()) {
        return;  // the coming layout pass sends it once
    }
    end_layout_pass();
}

LRESULT Surface::Impl::on_paint() {
    const HWND window = window_;
    root_.tick_animations(std::chrono::steady_clock::now());
    // Before BeginPaint: what the layout pass invalidates is validated and drawn by this frame.
    if (root_.needs_layout()) {
        relayout();
    }
    const std::uint64_t serial = root_.invalidation_serial();
    if (paint(window, root_.dirty_region().is_whole())) {
        root_.mark_painted(serial);
    }
    return 0;
}

bool Surface::Impl::paint(HWND window, bool whole) {
    // Read before BeginPaint empties it: the rectangles the changed views and the system asked for.
    const std::vector<PixelRect> update = whole ? std::vector<PixelRect>{} : update_rects(window);
    const PaintScope frame(window);
    RECT client{};
    if (!GetClientRect(window, &client)) {
        return false;
    }
    if (!whole && pixel_rect(frame.area()).empty()) {
        return true;  // a layout pass asked for this frame and moved nothing on the screen
    }
    const std::vector<PixelRect> parts =
        whole ? std::vector<PixelRect>{pixel_rect(client)} : platform::frame_parts(update, pixel_rect(client));
    const ui::graphics::RenderPalette colors = ui::graphics::make_render_palette(palette_);
    bool drawn = true;
    // Each part is a canvas of its own, bound to that part's pixels alone: a back end's cost per
    // frame follows the area it binds (Direct2D's DC render target copies all of it).
    for (const PixelRect& part : parts) {
        const ContentBox region =
            part == pixel_rect(client) ? ContentBox{} : visible_content(part, dpi_scale(), scroll_offset_);
        const RECT target{part.left, part.top, part.right, part.bottom};
        last_frame_ = ui::graphics::render_with_fallback(backend_preference_, [&](bool use_gdi) {
            return attempt_override_ ? attempt_override_(use_gdi)
                                     : render_frame(use_gdi, frame.dc(), target, client, region, colors);
        });
        if (last_frame_.ok) {
            frame_tally_.pixels +=
                static_cast<std::uint64_t>(part.right - part.left) * static_cast<std::uint64_t>(part.bottom - part.top);
            continue;
        }
        drawn = false;
        // Both back ends failed: the window background, and the root stays dirty for the next paint.
        if (const HBRUSH background = platform::background_brush(palette_.color(ui::graphics::PaletteColor::window))) {
            FillRect(frame.dc(), &target, background);
        }
    }
    if (drawn) {
        ++frame_tally_.frames;
    }
    return drawn;
}

bool Surface::Impl::render_frame(bool use_gdi, HDC dc, const RECT& target, const RECT& client, const ContentBox& region,
                                 const ui::graphics::RenderPalette& colors) {
    const std::array<HFONT, surface_font_count> fonts = fonts_.handles();
    const std::unique_ptr<ui::graphics::Canvas> canvas = ui::graphics::create_canvas(use_gdi, dc, target, fonts);
    if (!canvas) {
        return false;
    }
    // A whole-window frame clears everything but paints only the views the window shows: the
    // content may be many times taller than the window.
    const PaintClipScope clip(
        paint_clip_, region.empty() ? visible_content(pixel_rect(client), dpi_scale(), scroll_offset_) : region);
    const ui::graphics::Color background = colors.color(ui::graphics::PaletteColor::window);
    if (region.empty()) {
        canvas->clear(background);
        draw_content(*canvas, colors);
    } else {
        const ui::graphics::CanvasRect area = region_on_canvas(region, dpi_scale().pixels_per_dip(), scroll_offset_);
        canvas->save();
        canvas->clip_rect(area);
        canvas->fill_rect(area, background);
        draw_content(*canvas, colors);
        canvas->restore();
    }
    return canvas->finish();
}

void Surface::Impl::draw_content(ui::graphics::Canvas& canvas, const ui::graphics::RenderPalette& colors) {
    const FocusManager& focus = root_.focus_manager();
    constexpr bool focus_rings = true;  // the surface always shows the ring of a keyboard focus
    PaintContext context(canvas, colors, dpi_scale().pixels_per_dip(), scroll_offset_,
                         root_.hovered_view(current_pointer_), root_.pressed_view(current_pointer_), focus.focused(),
                         focus_rings, focus.focus_visible(), localization_.is_right_to_left(), paint_clip_);
    root_.paint(context);
}

}  // namespace win32_ui::modern
