#include "agent/collection/wfp_identity_observer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include <sddl.h>

#include "base/unique_handle.h"

namespace vantrel {
namespace {

bool running_under_wine() {
    return GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "wine_get_version") != nullptr;
}

HANDLE const engine_handle = reinterpret_cast<HANDLE>(0xe1);
HANDLE const events_handle = reinterpret_cast<HANDLE>(0xe2);

// Plays the filtering engine: records calls, fails those it is told to, answers the
// net-event collection option, and keeps the subscription's callback for delivery.
class ScriptedNetEventApi final : public WfpNetEventApi {
public:
    DWORD engine_open(const wchar_t* server_name, UINT32 authn_service, SEC_WINNT_AUTH_IDENTITY_W* auth_identity,
                      const FWPM_SESSION0* session, HANDLE* engine) override {
        EXPECT_EQ(server_name, nullptr);
        EXPECT_EQ(authn_service, static_cast<UINT32>(RPC_C_AUTHN_WINNT));
        EXPECT_EQ(auth_identity, nullptr);
        EXPECT_EQ(std::wstring(session->displayData.name), L"Vantrel read-only identity observer");
        EXPECT_EQ(session->flags, static_cast<UINT32>(FWPM_SESSION_FLAG_DYNAMIC));
        EXPECT_EQ(session->txnWaitTimeoutInMSec, 0u);
        calls.push_back("open");
        if (open_result == ERROR_SUCCESS) {
            *engine = engine_handle;
        }
        return open_result;
    }

    DWORD engine_close(HANDLE engine) override {
        EXPECT_EQ(engine, engine_handle);
        calls.push_back("close");
        return ERROR_SUCCESS;
    }

    DWORD engine_get_option(HANDLE engine, FWPM_ENGINE_OPTION option, FWP_VALUE0** value) override {
        EXPECT_EQ(engine, engine_handle);
        EXPECT_EQ(option, FWPM_ENGINE_COLLECT_NET_EVENTS);
        calls.push_back("option");
        if (option_result == ERROR_SUCCESS) {
            *value = &option_value;
        }
        return option_result;
    }

    void free_memory(void** memory) override {
        EXPECT_EQ(*memory, &option_value);
        calls.push_back("free");
        *memory = nullptr;
    }

    DWORD net_event_subscribe(HANDLE engine, const FWPM_NET_EVENT_SUBSCRIPTION0* subscription,
                              FWPM_NET_EVENT_CALLBACK4 callback, void* context, HANDLE* events) override {
        EXPECT_EQ(engine, engine_handle);
        EXPECT_EQ(subscription->enumTemplate, nullptr);
        EXPECT_EQ(subscription->flags, 0u);
        calls.push_back("subscribe");
        if (subscribe_result != ERROR_SUCCESS) {
            return subscribe_result;
        }
        callback_ = callback;
        context_ = context;
        *events = events_handle;
        return ERROR_SUCCESS;
    }

    DWORD net_event_unsubscribe(HANDLE engine, HANDLE events) override {
        EXPECT_EQ(engine, engine_handle);
        EXPECT_EQ(events, events_handle);
        calls.push_back("unsubscribe");
        callback_ = nullptr;
        return ERROR_SUCCESS;
    }

    // Delivers like the platform's callback thread; false when nobody is subscribed.
    bool deliver(const FWPM_NET_EVENT5& event) const {
        if (callback_ == nullptr) {
            return false;
        }
        callback_(context_, &event);
        return true;
    }

    DWORD open_result = ERROR_SUCCESS;
    DWORD option_result = ERROR_SUCCESS;
    DWORD subscribe_result = ERROR_SUCCESS;
    FWP_VALUE0 option_value{FWP_UINT32, {.uint32 = 1}};
    std::vector<std::string> calls;

private:
    FWPM_NET_EVENT_CALLBACK4 callback_ = nullptr;
    void* context_ = nullptr;
};

const std::vector<DriveDevice> drives = {
    {L"C:", L"\\Device\\HarddiskVolume1"},
    {L"D:", L"\\Device\\HarddiskVolume10"},
};

std::vector<DriveDevice> list_test_drives() {
    return drives;
}

// An allowed outbound TCP connection of a device path, with every required flag.
class NetEvent {
public:
    explicit NetEvent(std::wstring app_id = L"\\Device\\HarddiskVolume1\\Apps\\Browser.exe")
        : app_id_(std::move(app_id)) {
        event_.header.timeStamp = {0x89abcdef, 0x01234567};
        event_.header.flags = 0x13F;
        event_.header.ipVersion = FWP_IP_VERSION_V4;
        event_.header.ipProtocol = 6;
        event_.header.localAddrV4 = 0x0a000002;   // 10.0.0.2
        event_.header.remoteAddrV4 = 0x5db8d822;  // 93.184.216.34
        event_.header.localPort = 50000;
        event_.header.remotePort = 443;
        set_app_id_bytes(static_cast<UINT32>((app_id_.size() + 1) * sizeof(wchar_t)));
        event_.type = FWPM_NET_EVENT_TYPE_CLASSIFY_ALLOW;
    }

    void set_app_id_bytes(UINT32 size) {
        event_.header.appId.size = size;
        event_.header.appId.data = reinterpret_cast<UINT8*>(app_id_.data());
    }

    FWPM_NET_EVENT5& get() { return event_; }

private:
    std::wstring app_id_;
    FWPM_NET_EVENT5 event_{};
};

std::optional<WfpIdentityEvent> parse(const FWPM_NET_EVENT5& event) {
    return WfpIdentityObserver::parse_net_event(event, list_test_drives);
}

TEST(WfpIdentityObserverTest, ParsesAnAllowedIpv4Connection) {
    NetEvent event;
    const auto identity = parse(event.get());

    ASSERT_TRUE(identity);
    EXPECT_EQ(identity->utc_time_100ns, 0x0123456789abcdefu);
    EXPECT_EQ(identity->local, make_ipv4_endpoint({10, 0, 0, 2}, 50000));
    EXPECT_EQ(identity->remote, make_ipv4_endpoint({93, 184, 216, 34}, 443));
    EXPECT_EQ(identity->protocol, protocol_tcp);
    EXPECT_EQ(identity->image_path, L"C:\\Apps\\Browser.exe");
    EXPECT_EQ(identity->user_sid, L"");
    EXPECT_EQ(identity->package_sid, L"");
    EXPECT_TRUE(identity->allowed);
}

TEST(WfpIdentityObserverTest, ParsesIpv6UdpWithScopeAndSids) {
    NetEvent event;
    FWPM_NET_EVENT_HEADER3& header = event.get().header;
    header.ipVersion = FWP_IP_VERSION_V6;
    header.ipProtocol = 17;
    header.scopeId = 7;
    header.localAddrV6 = {{0xfe, 0x80, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2}};
    header.remoteAddrV6 = {{0x20, 0x01, 0x0d, 0xb8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}};
    PSID user = nullptr;
    ASSERT_TRUE(ConvertStringSidToSidW(L"S-1-5-21-1-2-3-1001", &user));
    const UniqueLocalMemory user_owner(user);
    header.userId = static_cast<SID*>(user);
    std::vector<std::uint8_t> invalid_sid(16, 0xff);
    header.packageSid = reinterpret_cast<SID*>(invalid_sid.data());
    event.get().type = FWPM_NET_EVENT_TYPE_CAPABILITY_DROP;

    const auto identity = parse(event.get());

    ASSERT_TRUE(identity);
    EXPECT_EQ(identity->local.family, 6);
    EXPECT_EQ(identity->local.scope_id, 7u);
    EXPECT_EQ(identity->local.address[0], 0xfe);
    EXPECT_EQ(identity->remote.scope_id, 7u);
    EXPECT_EQ(identity->remote.address[15], 1);
    EXPECT_EQ(identity->protocol, protocol_udp);
    EXPECT_EQ(identity->user_sid, L"S-1-5-21-1-2-3-1001");
    EXPECT_EQ(identity->package_sid, L"");
    EXPECT_FALSE(identity->allowed);
}

TEST(WfpIdentityObserverTest, KeepsOnlyAllowAndDropEventsThatNameAnApplication) {
    struct Case {
        const char* what;
        void (*change)(NetEvent&);
        std::optional<bool> allowed;  // nothing: the event yields no identity
    };
    const Case cases[] = {
        {"classify allow", [](NetEvent&) {}, true},
        {"capability allow", [](NetEvent& e) { e.get().type = FWPM_NET_EVENT_TYPE_CAPABILITY_ALLOW; }, true},
        {"classify drop", [](NetEvent& e) { e.get().type = FWPM_NET_EVENT_TYPE_CLASSIFY_DROP; }, false},
        {"capability drop", [](NetEvent& e) { e.get().type = FWPM_NET_EVENT_TYPE_CAPABILITY_DROP; }, false},
        {"IPsec drop", [](NetEvent& e) { e.get().type = FWPM_NET_EVENT_TYPE_IPSEC_KERNEL_DROP; }, std::nullopt},
        {"no app id flag", [](NetEvent& e) { e.get().header.flags &= ~0x20u; }, std::nullopt},
        {"no version flag", [](NetEvent& e) { e.get().header.flags &= ~0x100u; }, std::nullopt},
        {"ICMP", [](NetEvent& e) { e.get().header.ipProtocol = 1; }, std::nullopt},
        {"no IP version", [](NetEvent& e) { e.get().header.ipVersion = FWP_IP_VERSION_NONE; }, std::nullopt},
        {"odd app id", [](NetEvent& e) { e.set_app_id_bytes(5); }, std::nullopt},
        {"empty app id", [](NetEvent& e) { e.set_app_id_bytes(0); }, std::nullopt},
        {"oversized app id", [](NetEvent& e) { e.set_app_id_bytes(65538); }, std::nullopt},
        {"no app id data", [](NetEvent& e) { e.get().header.appId.data = nullptr; }, std::nullopt},
    };
    for (const Case& item : cases) {
        NetEvent event;
        item.change(event);
        const auto identity = parse(event.get());
        EXPECT_EQ(identity ? std::optional(identity->allowed) : std::nullopt, item.allowed) << item.what;
    }
    NetEvent nul_only(std::wstring(3, L'\0'));
    EXPECT_FALSE(parse(nul_only.get()));
}

TEST(DevicePathTest, MapsDevicePathsOnWholeComponentsOnly) {
    struct Case {
        const wchar_t* device_path;
        const wchar_t* expected;
    };
    const Case cases[] = {
        {L"\\Device\\HarddiskVolume1\\Program Files\\App.exe", L"C:\\Program Files\\App.exe"},
        {L"\\device\\harddiskvolume1\\Program Files\\App.exe", L"C:\\Program Files\\App.exe"},
        {L"\\Device\\HarddiskVolume10\\Tools\\Tool.exe", L"D:\\Tools\\Tool.exe"},
        {L"\\Device\\HarddiskVolume1", L"C:"},
        {L"\\Device\\HarddiskVolume2\\x.exe", L"\\Device\\HarddiskVolume2\\x.exe"},
        {L"\\Device\\HarddiskVolume1x\\x.exe", L"\\Device\\HarddiskVolume1x\\x.exe"},
        {L"System", L"System"},
        {L"\\Device", L"\\Device"},
    };
    int listings = 0;
    const DriveDeviceLister counting = [&] {
        ++listings;
        return drives;
    };
    for (const Case& item : cases) {
        EXPECT_EQ(device_path_to_dos_path(item.device_path, counting), item.expected) << item.device_path;
    }
    EXPECT_EQ(listings, 6);  // only device paths list the drives
}

TEST(WfpIdentityObserverTest, StartSubscribesOnceAndReportsCollection) {
    ScriptedNetEventApi api;
    std::vector<std::pair<bool, bool>> statuses;
    std::vector<WfpIdentityEvent> identities;
    {
        WfpIdentityObserver observer([&](WfpIdentityEvent identity) { identities.push_back(std::move(identity)); },
                                     [&](bool subscribed, bool enabled) { statuses.emplace_back(subscribed, enabled); },
                                     api, list_test_drives);
        observer.start();
        observer.start();

        NetEvent event;
        EXPECT_TRUE(api.deliver(event.get()));
        ASSERT_EQ(identities.size(), 1u);
        EXPECT_EQ(identities[0].image_path, L"C:\\Apps\\Browser.exe");

        observer.stop();
        EXPECT_FALSE(api.deliver(event.get()));
        observer.stop();
    }
    EXPECT_EQ(api.calls, (std::vector<std::string>{"open", "option", "free", "subscribe", "unsubscribe", "close"}));
    EXPECT_EQ(statuses, (std::vector<std::pair<bool, bool>>{{true, true}, {false, false}}));
}

TEST(WfpIdentityObserverTest, FailuresReachOnlyTheStatusSink) {
    struct Case {
        const char* what;
        void (*script)(ScriptedNetEventApi&);
        std::vector<std::string> calls;
        std::pair<bool, bool> status;
    };
    const Case cases[] = {
        {"no engine", [](ScriptedNetEventApi& api) { api.open_result = 1764; }, {"open"}, {false, false}},
        {"subscription refused",
         [](ScriptedNetEventApi& api) { api.subscribe_result = 5; },
         {"open", "option", "free", "subscribe", "close"},
         {false, true}},
        {"option refused",
         [](ScriptedNetEventApi& api) { api.option_result = 5; },
         {"open", "option", "subscribe", "unsubscribe", "close"},
         {true, false}},
        {"collection off",
         [](ScriptedNetEventApi& api) { api.option_value.uint32 = 0; },
         {"open", "option", "free", "subscribe", "unsubscribe", "close"},
         {true, false}},
        {"option of another type",
         [](ScriptedNetEventApi& api) { api.option_value.type = FWP_UINT8; },
         {"open", "option", "free", "subscribe", "unsubscribe", "close"},
         {true, false}},
    };
    for (const Case& item : cases) {
        ScriptedNetEventApi api;
        item.script(api);
        std::vector<std::pair<bool, bool>> statuses;
        {
            WfpIdentityObserver observer(
                [](WfpIdentityEvent) {},
                [&](bool subscribed, bool enabled) { statuses.emplace_back(subscribed, enabled); }, api,
                list_test_drives);
            observer.start();
        }
        EXPECT_EQ(api.calls, item.calls) << item.what;
        ASSERT_FALSE(statuses.empty()) << item.what;
        EXPECT_EQ(statuses.front(), item.status) << item.what;
        EXPECT_EQ(statuses.size(), item.status.first ? 2u : 1u) << item.what;
    }
}

TEST(WfpIdentityObserverTest, NetEventCallbackNeverThrows) {
    ScriptedNetEventApi api;
    WfpIdentityObserver observer([](WfpIdentityEvent) { throw std::runtime_error("sink failed"); }, [](bool, bool) {},
                                 api, []() -> std::vector<DriveDevice> { throw std::runtime_error("no drives"); });
    NetEvent event;
    WfpIdentityObserver::on_net_event(&observer, &event.get());
    NetEvent plain(L"System");
    WfpIdentityObserver::on_net_event(&observer, &plain.get());
    WfpIdentityObserver::on_net_event(nullptr, &event.get());
    WfpIdentityObserver::on_net_event(&observer, nullptr);
}

TEST(WfpIdentityObserverTest, ReportsTheMissingEngineUnderWine) {
    if (!running_under_wine()) {
        GTEST_SKIP() << "Windows has a filtering engine";
    }
    std::vector<std::pair<bool, bool>> statuses;
    {
        WfpIdentityObserver observer(
            [](WfpIdentityEvent) {},
            [&](bool subscribed, bool enabled) { statuses.emplace_back(subscribed, enabled); });
        observer.start();
        observer.stop();
    }
    EXPECT_EQ(statuses, (std::vector<std::pair<bool, bool>>{{false, false}}));
}

TEST(DevicePathTest, ListsTheSystemDrivesWithTheirDevices) {
    const std::vector<DriveDevice> devices = list_drive_devices();

    ASSERT_FALSE(devices.empty());
    for (const DriveDevice& device : devices) {
        EXPECT_EQ(device.drive.size(), 2u) << device.drive;
        EXPECT_EQ(device.drive[1], L':');
        EXPECT_EQ(device.device.rfind(L"\\", 0), 0u);
    }
    const DriveDevice& first = devices.front();
    EXPECT_EQ(device_path_to_dos_path(first.device + L"\\x\\Y.exe", list_drive_devices), first.drive + L"\\x\\Y.exe");
}

}  // namespace
}  // namespace vantrel
