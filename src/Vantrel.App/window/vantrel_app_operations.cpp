// The hook points of the operations that leave the window: export, the shell actions on an
// application's path, blocking and restoring through the agent, and the page queries. The
// window dispatches them here; their work is built with the agent operations.
#include "Vantrel.App/window/vantrel_app.h"

namespace vantrel::ui {

void VantrelApp::run_operation(const Command&) {}

void VantrelApp::request_current_query() {}

bool VantrelApp::page_has_more_results() const {
    return false;
}

void VantrelApp::show_columns() {}

}  // namespace vantrel::ui
