#include "agent/collection/wfp_identity_observer.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <iterator>
#include <utility>

#include <sddl.h>

#include "base/unique_handle.h"

namespace vantrel {
namespace {

constexpr UINT32 required_flags = FWPM_NET_EVENT_FLAG_IP_PROTOCOL_SET | FWPM_NET_EVENT_FLAG_LOCAL_ADDR_SET |
                                  FWPM_NET_EVENT_FLAG_REMOTE_ADDR_SET | FWPM_NET_EVENT_FLAG_LOCAL_PORT_SET |
                                  FWPM_NET_EVENT_FLAG_REMOTE_PORT_SET | FWPM_NET_EVENT_FLAG_APP_ID_SET |
                                  FWPM_NET_EVENT_FLAG_IP_VERSION_SET;
constexpr UINT32 max_app_id_bytes = 65536;

std::optional<bool> allowed_by(FWPM_NET_EVENT_TYPE type) {
    // Not a switch: the MinGW-w64 enumeration lacks the newer types.
    if (type == FWPM_NET_EVENT_TYPE_CLASSIFY_ALLOW || type == FWPM_NET_EVENT_TYPE_CAPABILITY_ALLOW) {
        return true;
    }
    if (type == FWPM_NET_EVENT_TYPE_CLASSIFY_DROP || type == FWPM_NET_EVENT_TYPE_CAPABILITY_DROP) {
        return false;
    }
    return std::nullopt;
}

std::wstring app_id_text(const FWP_BYTE_BLOB& blob) {
    if (blob.data == nullptr || blob.size == 0 || blob.size > max_app_id_bytes || blob.size % 2 != 0) {
        return {};
    }
    std::wstring text(blob.size / 2, L'\0');
    std::memcpy(text.data(), blob.data, blob.size);
    while (!text.empty() && text.back() == L'\0') {
        text.pop_back();
    }
    return text;
}

std::wstring sid_text(SID* sid) {
    LPWSTR text = nullptr;
    if (sid == nullptr || !IsValidSid(sid) || !ConvertSidToStringSidW(sid, &text)) {
        return {};
    }
    const UniqueLocalMemory owner(text);
    return text;
}

Endpoint make_endpoint(const FWPM_NET_EVENT_HEADER3& header, UINT32 ipv4, const FWP_BYTE_ARRAY16& ipv6, UINT16 port) {
    if (header.ipVersion == FWP_IP_VERSION_V4) {
        // The header keeps IPv4 addresses as numbers in host order.
        return make_ipv4_endpoint({static_cast<std::uint8_t>(ipv4 >> 24), static_cast<std::uint8_t>(ipv4 >> 16),
                                   static_cast<std::uint8_t>(ipv4 >> 8), static_cast<std::uint8_t>(ipv4)},
                                  port);
    }
    std::array<std::uint8_t, 16> bytes{};
    std::copy(std::begin(ipv6.byteArray16), std::end(ipv6.byteArray16), bytes.begin());
    return make_ipv6_endpoint(bytes, header.scopeId, port);
}

}  // namespace

WfpIdentityObserver::WfpIdentityObserver(WfpIdentitySink event_sink, WfpStatusSink status_sink, WfpNetEventApi& api,
                                         DriveDeviceLister list_drives)
    : event_sink_(std::move(event_sink)),
      status_sink_(std::move(status_sink)),
      api_(api),
      list_drives_(std::move(list_drives)) {}

WfpIdentityObserver::~WfpIdentityObserver() {
    stop();
}

void WfpIdentityObserver::start() {
    const std::lock_guard lock(mutex_);
    if (engine_ != nullptr) {
        return;
    }
    FWPM_SESSION0 session{};
    session.displayData.name = const_cast<wchar_t*>(wfp_observer_session_name);  // only read
    session.flags = FWPM_SESSION_FLAG_DYNAMIC;
    HANDLE engine = nullptr;
    if (api_.engine_open(nullptr, RPC_C_AUTHN_WINNT, nullptr, &session, &engine) != ERROR_SUCCESS) {
        status_sink_(false, false);
        return;
    }
    const bool collecting = collects_net_events(engine);
    // No template: every net event is delivered, and the callback picks what it needs.
    const FWPM_NET_EVENT_SUBSCRIPTION0 subscription{};
    HANDLE events = nullptr;
    if (api_.net_event_subscribe(engine, &subscription, on_net_event, this, &events) != ERROR_SUCCESS) {
        api_.engine_close(engine);
        status_sink_(false, collecting);
        return;
    }
    engine_ = engine;
    subscription_ = events;
    status_sink_(true, collecting);
}

void WfpIdentityObserver::stop() {
    const std::lock_guard lock(mutex_);
    if (engine_ == nullptr) {
        return;
    }
    if (subscription_ != nullptr) {
        api_.net_event_unsubscribe(engine_, subscription_);
    }
    api_.engine_close(engine_);
    engine_ = nullptr;
    subscription_ = nullptr;
    status_sink_(false, false);
}

bool WfpIdentityObserver::collects_net_events(HANDLE engine) {
    FWP_VALUE0* value = nullptr;
    if (api_.engine_get_option(engine, FWPM_ENGINE_COLLECT_NET_EVENTS, &value) != ERROR_SUCCESS) {
        return false;
    }
    const bool enabled = value != nullptr && value->type == FWP_UINT32 && value->uint32 != 0;
    void* memory = value;
    api_.free_memory(&memory);
    return enabled;
}

std::optional<WfpIdentityEvent> WfpIdentityObserver::parse_net_event(const FWPM_NET_EVENT5& event,
                                                                     const DriveDeviceLister& list_drives) {
    const FWPM_NET_EVENT_HEADER3& header = event.header;
    if ((header.flags & required_flags) != required_flags) {
        return std::nullopt;
    }
    if (header.ipProtocol != protocol_tcp && header.ipProtocol != protocol_udp) {
        return std::nullopt;
    }
    if (header.ipVersion != FWP_IP_VERSION_V4 && header.ipVersion != FWP_IP_VERSION_V6) {
        return std::nullopt;
    }
    const std::optional<bool> allowed = allowed_by(event.type);
    if (!allowed) {
        return std::nullopt;
    }
    std::wstring image_path = device_path_to_dos_path(app_id_text(header.appId), list_drives);
    if (image_path.empty()) {
        return std::nullopt;
    }

    WfpIdentityEvent identity;
    identity.utc_time_100ns =
        static_cast<std::uint64_t>(header.timeStamp.dwHighDateTime) << 32 | header.timeStamp.dwLowDateTime;
    identity.local = make_endpoint(header, header.localAddrV4, header.localAddrV6, header.localPort);
    identity.remote = make_endpoint(header, header.remoteAddrV4, header.remoteAddrV6, header.remotePort);
    identity.protocol = header.ipProtocol == protocol_udp ? protocol_udp : protocol_tcp;
    identity.image_path = std::move(image_path);
    identity.user_sid = sid_text(header.userId);
    identity.package_sid = sid_text(header.packageSid);
    identity.allowed = *allowed;
    return identity;
}

void CALLBACK WfpIdentityObserver::on_net_event(void* context, const FWPM_NET_EVENT5* event) noexcept {
    if (context == nullptr || event == nullptr) {
        return;
    }
    const auto& observer = *static_cast<const WfpIdentityObserver*>(context);
    try {
        auto identity = parse_net_event(*event, observer.list_drives_);
        if (identity) {
            observer.event_sink_(std::move(*identity));
        }
    } catch (...) {
        // The platform's thread must not see it: the event is dropped, like one that does
        // not parse.
    }
}

}  // namespace vantrel
