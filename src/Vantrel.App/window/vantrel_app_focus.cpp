// A page window's keyboard focus across content rebuilds: where it stood, by what the focused
// view stood for, and giving it back to the view that stands for the same in the new content.
#include "Vantrel.App/window/vantrel_app.h"

#include "win32_ui/modern/button.h"
#include "win32_ui/modern/table_header.h"
#include "win32_ui/modern/table_row_view.h"
#include "win32_ui/modern/tree_item_view.h"
#include "win32_ui/platform/native_host.h"
#include "win32_ui/platform/view_root.h"

namespace vantrel::ui {
namespace {

using win32_ui::modern::FocusOrigin;
using win32_ui::modern::View;

bool is_within(const View* view, const View& ancestor) {
    for (; view != nullptr; view = view->parent()) {
        if (view == &ancestor) {
            return true;
        }
    }
    return false;
}

}  // namespace

VantrelApp::FocusPlace VantrelApp::focus_place() {
    const win32_ui::modern::FocusManager& focus = window_.host().surface().view_root().focus_manager();
    const View* const focused = focus.focused();
    FocusPlace place;
    if (focused == nullptr) {
        return place;
    }
    place.visible = focus.focus_visible();
    place.part = FocusPlace::Part::rows;
    for (std::size_t kind = 0; kind < menu_buttons_.size(); ++kind) {
        if (focused == menu_buttons_[kind]) {
            place.part = FocusPlace::Part::menu;
            place.id = kind;
            return place;
        }
    }
    if (const auto* control = dynamic_cast<const win32_ui::modern::NativeHost*>(focused)) {
        place.part = FocusPlace::Part::control;
        place.id = static_cast<std::uint32_t>(control->control_id());
    } else if (const auto* cell = dynamic_cast<const win32_ui::modern::detail::TableHeaderCell*>(focused);
               cell != nullptr && table_view_ != nullptr && is_within(cell, table_view_->header())) {
        place.part = FocusPlace::Part::header;
        place.id = cell->column_id();
    } else if (const win32_ui::modern::detail::LazyViewport* rows = rows_view();
               rows != nullptr && is_within(focused, *rows)) {
        place.in_view = rows->shows_in_view(*focused);
    }
    return place;
}

void VantrelApp::restore_focus(const FocusPlace& place) {
    if (place.part == FocusPlace::Part::none || window_.hwnd() == nullptr) {
        return;
    }
    win32_ui::modern::Surface& surface = window_.host().surface();
    surface.relayout();  // the new content's rows and controls, laid out to take the focus
    // Given back, the focus chooses nothing: the rows keep the selection the user made.
    const FocusOrigin origin = place.visible ? FocusOrigin::returned : FocusOrigin::programmatic;
    View* target = nullptr;
    switch (place.part) {
    case FocusPlace::Part::menu: target = place.id < menu_buttons_.size() ? menu_buttons_[place.id] : nullptr; break;
    case FocusPlace::Part::control:
        for (win32_ui::modern::NativeHost* control : surface.native_hosts()) {
            if (static_cast<std::uint64_t>(static_cast<std::uint32_t>(control->control_id())) == place.id) {
                target = control;
            }
        }
        break;
    case FocusPlace::Part::header:
        for (std::size_t i = 0; table_view_ != nullptr && i < table_view_->header().child_count(); ++i) {
            if (table_view_->header().cell(i)->column_id() == place.id) {
                target = table_view_->header().cell(i);
            }
        }
        break;
    case FocusPlace::Part::rows:
        // The user scrolled the focused row out of view: the rows keep that scroll.
        target = place.in_view ? nullptr : rows_view();
        break;
    default: break;
    }
    if (target == nullptr || !target->request_focus(origin)) {
        focus_rows(origin);
    }
}

void VantrelApp::focus_rows(FocusOrigin origin) {
    View* const rows = rows_view();
    View* const target = rows != nullptr ? rows->focus_return_target() : nullptr;
    if (target != nullptr && target->request_focus(origin)) {
        return;
    }
    window_.host().surface().view_root().focus_manager().move_focus(win32_ui::modern::FocusDirection::next, origin);
}

win32_ui::modern::detail::LazyViewport* VantrelApp::rows_view() const {
    if (table_view_ != nullptr) {
        return &table_view_->body();
    }
    return tree_view_;
}

void VantrelApp::choose_process(std::uint64_t node) {
    if (const client::ProcessTreeRow* process = tree_model_ ? tree_model_->node_for(node) : nullptr) {
        process_id_ = process->process_id;
        process_creation_time_ = process->creation_time_100ns;
    }
}

}  // namespace vantrel::ui
