// The machine-wide mutex that keeps a second desktop program from starting beside the first.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string_view>

#include "base/unique_handle.h"

namespace vantrel::ui {

inline constexpr wchar_t default_frontend_mutex_name[] = L"Global\\Kelvarix.Vantrel.Frontend.Subscription.v1";

// Held by `run` from its start to its end; UI thread only.
class FrontendInstanceGuard {
public:
    enum class State : std::uint32_t {
        created = 0,
        already_running = 1,  // the mutex exists, or another user's mutex refuses access
        failed = 2,
    };

    // Creates (or finds) the mutex; an empty name means the default name. The mutex stays
    // held only in state created. `error` is 0 then, 183 when it already existed, else the
    // code CreateMutexW left.
    State acquire(std::wstring_view name = {});
    DWORD error() const noexcept { return error_; }
    void release() noexcept { mutex_.reset(); }

private:
    UniqueHandle mutex_;
    DWORD error_ = 0;
};

}  // namespace vantrel::ui
