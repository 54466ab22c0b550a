// The services a page window test gives its windows when it needs no more than the basics, and
// a main window with one page window beside it.
#pragma once

#include <windows.h>

#include <chrono>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "Vantrel.App/window/page_windows.h"

namespace vantrel::testing {

// This module, `application` (its locale set to English), no icon folders and the steady
// clock; every other seam stays empty for the test to fill.
inline ui::AppServices basic_window_services(win32_ui::scaffold::Application& application) {
    ui::AppServices services;
    services.instance = GetModuleHandleW(nullptr);
    services.application = &application;
    services.icon_cache = std::make_shared<ui::ApplicationIconCache>(nullptr, std::vector<std::wstring>{});
    services.steady_now = [] {
        return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
            .count();
    };
    application.set_locale(L"en-US");
    return services;
}

// Opens the main window and then a window of `page` beside it; the new window, or null when
// either could not be made.
inline ui::VantrelApp* open_main_and(ui::PageWindows& windows, ui::PageKind page) {
    if (!windows.open_main(SW_SHOWNORMAL)) {
        return nullptr;
    }
    ui::PageRequest request;
    request.page = page;
    windows.open_page_window(std::move(request));
    return windows.windows().size() == 2 ? windows.windows()[1].get() : nullptr;
}

}  // namespace vantrel::testing
