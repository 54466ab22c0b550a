// Watches the filtering platform's allow and drop net events, read-only, for the image
// that owned each connection.
#pragma once

#include <functional>
#include <mutex>
#include <optional>

#include <windows.h>

#include "agent/collection/device_path.h"
#include "agent/collection/network_event.h"
#include "agent/collection/wfp_net_event_api.h"
#include "compat/win32_compat.h"

namespace vantrel {

inline constexpr wchar_t wfp_observer_session_name[] = L"Vantrel read-only identity observer";

// Takes (subscribed, the engine collects net events).
using WfpStatusSink = std::function<void(bool subscribed, bool collection_enabled)>;

// Subscribes to every net event through its own dynamic session; never adds filters nor
// turns the engine's net-event collection on. Owned by the collector runtime.
// start, stop and the destructor may be called from any thread and serialise on the
// observer's mutex; the status sink is called under it, so it must not call back into
// the observer. Net events arrive on a platform thread, which only reads the observer's
// immutable members and calls the event sink.
class WfpIdentityObserver {
public:
    WfpIdentityObserver(WfpIdentitySink event_sink, WfpStatusSink status_sink,
                        WfpNetEventApi& api = system_wfp_net_event_api(),
                        DriveDeviceLister list_drives = list_drive_devices);
    ~WfpIdentityObserver();

    WfpIdentityObserver(const WfpIdentityObserver&) = delete;
    WfpIdentityObserver& operator=(const WfpIdentityObserver&) = delete;

    // Opens the engine and subscribes, unless already observing. Failures reach only the
    // status sink; the observer then stays closed and a later start tries again.
    void start();
    // Unsubscribes and closes the engine when open, then reports (false, false).
    void stop();

    // The identity an allow or drop event names, or nothing for any other event.
    static std::optional<WfpIdentityEvent> parse_net_event(const FWPM_NET_EVENT5& event,
                                                           const DriveDeviceLister& list_drives);

    // The subscription's callback; `context` is the observer.
    static void CALLBACK on_net_event(void* context, const FWPM_NET_EVENT5* event) noexcept;

private:
    bool collects_net_events(HANDLE engine);

    const WfpIdentitySink event_sink_;
    const WfpStatusSink status_sink_;
    WfpNetEventApi& api_;  // not owned
    const DriveDeviceLister list_drives_;

    std::mutex mutex_;
    HANDLE engine_ = nullptr;        // owned; null while not observing
    HANDLE subscription_ = nullptr;  // owned; null while not observing
};

}  // namespace vantrel
