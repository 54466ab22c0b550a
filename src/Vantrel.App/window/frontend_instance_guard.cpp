// The single-instance mutex of the desktop program.
#include "Vantrel.App/window/frontend_instance_guard.h"

#include <string>

namespace vantrel::ui {

FrontendInstanceGuard::State FrontendInstanceGuard::acquire(std::wstring_view name) {
    const std::wstring mutex_name(name.empty() ? std::wstring_view(default_frontend_mutex_name) : name);
    SetLastError(0);
    UniqueHandle mutex(CreateMutexW(nullptr, FALSE, mutex_name.c_str()));
    error_ = GetLastError();
    if (mutex && error_ == ERROR_ALREADY_EXISTS) {
        return State::already_running;  // the handle closes here: the first instance owns the name
    }
    if (mutex) {
        mutex_ = std::move(mutex);
        error_ = 0;
        return State::created;
    }
    return error_ == ERROR_ACCESS_DENIED ? State::already_running : State::failed;
}

}  // namespace vantrel::ui
