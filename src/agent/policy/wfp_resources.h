// Owners for what the WFP management functions hand out (engine sessions, filter
// enumerations, returned memory), each released through the WfpApi that produced it.
#pragma once

#include <utility>

#include "agent/policy/wfp_api.h"

namespace vantrel {

// Owns one value described by Traits (pointer type, release call) and releases it through
// `api`; `engine` is the session the value belongs to, for values released per session.
// Neither copyable nor movable; not thread-safe, like the value it holds.
template <typename Traits>
class WfpResource {
public:
    using pointer = typename Traits::pointer;

    explicit WfpResource(WfpApi& api, HANDLE engine = nullptr) noexcept : api_(api), engine_(engine) {}
    WfpResource(const WfpResource&) = delete;
    WfpResource& operator=(const WfpResource&) = delete;
    ~WfpResource() { reset(); }

    pointer get() const noexcept { return value_; }
    explicit operator bool() const noexcept { return value_ != nullptr; }

    void reset() noexcept {
        if (value_ != nullptr) {
            Traits::release(api_, engine_, std::exchange(value_, nullptr));
        }
    }

    // For calls that return the value through an out parameter.
    pointer* put() noexcept {
        reset();
        return &value_;
    }

private:
    WfpApi& api_;    // not owned
    HANDLE engine_;  // not owned
    pointer value_ = nullptr;
};

struct WfpEngineTraits {
    using pointer = HANDLE;
    static void release(WfpApi& api, HANDLE, pointer engine) noexcept { api.engine_close(engine); }
};

struct WfpFilterEnumTraits {
    using pointer = HANDLE;
    static void release(WfpApi& api, HANDLE engine, pointer enumeration) noexcept {
        api.filter_destroy_enum_handle(engine, enumeration);
    }
};

template <typename T>
struct WfpMemoryTraits {
    using pointer = T*;
    static void release(WfpApi& api, HANDLE, pointer memory) noexcept {
        void* block = memory;
        api.free_memory(&block);
    }
};

using WfpEngineHandle = WfpResource<WfpEngineTraits>;
using WfpFilterEnumHandle = WfpResource<WfpFilterEnumTraits>;
template <typename T>
using WfpMemory = WfpResource<WfpMemoryTraits<T>>;

}  // namespace vantrel
