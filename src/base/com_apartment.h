// Initialises COM on the calling thread for the length of a scope, as WIC and shell callers must.
#pragma once

#include <objbase.h>

namespace vantrel {

// Balances a successful CoInitializeEx; a thread already in another apartment keeps it.
class ComApartment {
public:
    explicit ComApartment(DWORD model = COINIT_APARTMENTTHREADED) noexcept : result_(CoInitializeEx(nullptr, model)) {}
    ~ComApartment() {
        if (SUCCEEDED(result_)) {
            CoUninitialize();
        }
    }
    ComApartment(const ComApartment&) = delete;
    ComApartment& operator=(const ComApartment&) = delete;

    // COM is usable on this thread (initialised here or before, in either apartment).
    bool usable() const noexcept { return SUCCEEDED(result_) || result_ == RPC_E_CHANGED_MODE; }

private:
    HRESULT result_;
};

}  // namespace vantrel
