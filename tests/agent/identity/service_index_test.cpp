#include "agent/identity/service_index.h"

#include <algorithm>
#include <deque>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/unique_handle.h"

namespace vantrel {
namespace {

// Enumeration entries whose texts live as long as the list.
class EntryList {
public:
    void add(std::uint32_t pid, const wchar_t* name, const wchar_t* display_name) {
        ENUM_SERVICE_STATUS_PROCESSW entry{};
        entry.lpServiceName = const_cast<wchar_t*>(name);
        entry.lpDisplayName = const_cast<wchar_t*>(display_name);
        entry.ServiceStatusProcess.dwProcessId = pid;
        entry.ServiceStatusProcess.dwCurrentState = pid == 0 ? SERVICE_STOPPED : SERVICE_RUNNING;
        entries_.push_back(entry);
    }
    void add_named(std::uint32_t pid, std::wstring name) {
        add(pid, texts_.emplace_back(std::move(name)).c_str(), L"");
    }

    const std::vector<ENUM_SERVICE_STATUS_PROCESSW>& entries() const { return entries_; }

private:
    std::vector<ENUM_SERVICE_STATUS_PROCESSW> entries_;
    std::deque<std::wstring> texts_;  // stable addresses
};

TEST(ServiceIndexTest, ListsRunningServicesByProcessInEnumerationOrder) {
    EntryList list;
    list.add(100, L"Dnscache", L"DNS Client");
    list.add(0, L"Spooler", L"Print Spooler");  // stopped
    list.add(200, L"Audiosrv", nullptr);
    list.add(100, nullptr, L"Nameless");
    list.add(100, L"nsi", L"Network Store Interface Service");
    const ServiceIndex index = ServiceIndex::from_entries(list.entries());

    const std::vector<HostedService> in_100(index.services_of(100).begin(), index.services_of(100).end());
    EXPECT_EQ(in_100,
              (std::vector<HostedService>{{L"Dnscache", L"DNS Client"}, {L"nsi", L"Network Store Interface Service"}}));
    const std::vector<HostedService> in_200(index.services_of(200).begin(), index.services_of(200).end());
    EXPECT_EQ(in_200, (std::vector<HostedService>{{L"Audiosrv", L""}}));
    EXPECT_TRUE(index.services_of(0).empty());
    EXPECT_TRUE(index.services_of(300).empty());
}

TEST(ServiceIndexTest, BoundsServicesPerProcessTextsAndEntries) {
    EntryList list;
    for (int i = 0; i < 300; ++i) {
        list.add_named(7, L"svc" + std::to_wstring(i));
    }
    list.add_named(8, std::wstring(600, L'n'));
    for (std::size_t i = list.entries().size(); i < ServiceIndex::max_entries; ++i) {
        list.add(0, L"Stopped", L"");
    }
    list.add_named(9, L"beyond the limit");
    const ServiceIndex index = ServiceIndex::from_entries(list.entries());

    const std::span<const HostedService> in_7 = index.services_of(7);
    ASSERT_EQ(in_7.size(), 256u);
    EXPECT_EQ(in_7.front().name, L"svc0");
    EXPECT_EQ(in_7.back().name, L"svc255");
    ASSERT_EQ(index.services_of(8).size(), 1u);
    EXPECT_EQ(index.services_of(8)[0].name, std::wstring(512, L'n'));
    EXPECT_TRUE(index.services_of(9).empty());
}

TEST(ServiceIndexTest, BuildsFromTheLocalServiceManager) {
    // Plug and Play runs in every Wine prefix as in every Windows: the index must find it
    // in the process the service manager names for it.
    const UniqueServiceHandle manager(OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT));
    ASSERT_TRUE(manager);
    const UniqueServiceHandle service(OpenServiceW(manager.get(), L"PlugPlay", SERVICE_QUERY_STATUS));
    ASSERT_TRUE(service);
    SERVICE_STATUS_PROCESS status{};
    DWORD needed = 0;
    ASSERT_TRUE(QueryServiceStatusEx(service.get(), SC_STATUS_PROCESS_INFO, reinterpret_cast<BYTE*>(&status),
                                     sizeof(status), &needed));
    ASSERT_NE(status.dwProcessId, 0u);

    const ServiceIndex index = ServiceIndex::build();
    const std::span<const HostedService> hosted = index.services_of(status.dwProcessId);
    EXPECT_TRUE(std::any_of(hosted.begin(), hosted.end(),
                            [](const HostedService& entry) { return entry.name == L"PlugPlay"; }));
}

}  // namespace
}  // namespace vantrel
