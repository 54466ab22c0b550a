// The interface list over interface rows and adapter lists of the test's own, and over the
// real IP Helper.
#include "client/network_interface_list.h"

#include <cstdlib>
#include <cstring>
#include <deque>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace vantrel::client {
namespace {

struct FakeRow {
    std::uint64_t luid;
    const wchar_t* alias;
    const wchar_t* description;
    std::uint32_t type;
    std::uint32_t oper_status;
    std::uint64_t link_speed;
    std::uint64_t bytes_received;
    std::uint64_t bytes_sent;
};

struct FakeAdapter {
    std::uint64_t luid;
    std::vector<SOCKADDR_INET> addresses;
};

SOCKADDR_INET ipv4(std::uint8_t a, std::uint8_t b, std::uint8_t c, std::uint8_t d) {
    SOCKADDR_INET address{};
    address.Ipv4.sin_family = AF_INET;
    const std::uint8_t bytes[4] = {a, b, c, d};
    std::memcpy(&address.Ipv4.sin_addr, bytes, sizeof(bytes));
    return address;
}

SOCKADDR_INET ipv6(std::initializer_list<std::uint8_t> leading, std::uint8_t last, ULONG scope_id) {
    SOCKADDR_INET address{};
    address.Ipv6.sin6_family = AF_INET6;
    std::copy(leading.begin(), leading.end(), address.Ipv6.sin6_addr.s6_addr);
    address.Ipv6.sin6_addr.s6_addr[15] = last;
    address.Ipv6.sin6_scope_id = scope_id;
    return address;
}

// Serves interface rows and adapter lists as IP Helper lays them out, and records what it
// was asked. Failures and a list that grows between the two address calls are scripted.
class FakeIpHelperApi final : public IpHelperApi {
public:
    std::vector<FakeRow> rows;
    std::vector<FakeAdapter> adapters;
    DWORD table_result = NO_ERROR;
    bool table_missing = false;                  // success without a table
    std::optional<ULONG> first_address_result;   // in place of the size answer
    std::optional<ULONG> second_address_result;  // in place of the list
    bool list_grows = false;                     // one more adapter after the first address call

    int tables_freed = 0;
    std::vector<ULONG> address_call_flags;
    std::vector<ULONG> address_call_families;
    std::vector<bool> address_call_had_buffer;

    ~FakeIpHelperApi() override {
        for (MIB_IF_TABLE2* table : live_tables_) {
            std::free(table);
        }
    }

    DWORD get_if_table2(MIB_IF_TABLE2** table) override {
        *table = nullptr;
        if (table_result != NO_ERROR || table_missing) {
            return table_result;
        }
        auto* made =
            static_cast<MIB_IF_TABLE2*>(std::calloc(1, sizeof(MIB_IF_TABLE2) + rows.size() * sizeof(MIB_IF_ROW2)));
        made->NumEntries = static_cast<ULONG>(rows.size());
        for (std::size_t i = 0; i < rows.size(); ++i) {
            MIB_IF_ROW2& row = made->Table[i];
            row.InterfaceLuid.Value = rows[i].luid;
            wcsncpy(row.Alias, rows[i].alias, IF_MAX_STRING_SIZE);
            wcsncpy(row.Description, rows[i].description, IF_MAX_STRING_SIZE);
            row.Type = rows[i].type;
            row.OperStatus = static_cast<IF_OPER_STATUS>(rows[i].oper_status);
            row.ReceiveLinkSpeed = rows[i].link_speed;
            row.InOctets = rows[i].bytes_received;
            row.OutOctets = rows[i].bytes_sent;
        }
        live_tables_.push_back(made);
        *table = made;
        return NO_ERROR;
    }

    void free_mib_table(void* memory) override {
        std::erase(live_tables_, static_cast<MIB_IF_TABLE2*>(memory));
        std::free(memory);
        ++tables_freed;
    }

    ULONG get_adapters_addresses(ULONG family, ULONG flags, IP_ADAPTER_ADDRESSES* buffer, ULONG* size) override {
        address_call_families.push_back(family);
        address_call_flags.push_back(flags);
        address_call_had_buffer.push_back(buffer != nullptr);
        const bool first = address_call_flags.size() == 1;
        if (first && first_address_result) {
            return *first_address_result;
        }
        if (!first && second_address_result) {
            return *second_address_result;
        }
        const std::size_t adapter_count = adapters.size() + (list_grows && !first ? 1 : 0);
        const auto needed = static_cast<ULONG>(adapter_count * sizeof(IP_ADAPTER_ADDRESSES));
        if (buffer == nullptr || *size < needed) {
            *size = needed;
            return ERROR_BUFFER_OVERFLOW;
        }
        fill(buffer);
        return ERROR_SUCCESS;
    }

private:
    // Adapter records go into the caller's buffer; their addresses stay in this object.
    void fill(IP_ADAPTER_ADDRESSES* records) {
        for (std::size_t i = 0; i < adapters.size(); ++i) {
            IP_ADAPTER_ADDRESSES& record = records[i];
            record.Length = sizeof(IP_ADAPTER_ADDRESSES);
            record.Luid.Value = adapters[i].luid;
            record.Next = i + 1 < adapters.size() ? &records[i + 1] : nullptr;
            IP_ADAPTER_UNICAST_ADDRESS* previous = nullptr;
            for (SOCKADDR_INET& address : adapters[i].addresses) {
                IP_ADAPTER_UNICAST_ADDRESS& unicast = unicast_records_.emplace_back();
                unicast.Address.lpSockaddr = reinterpret_cast<SOCKADDR*>(&address);
                unicast.Address.iSockaddrLength =
                    address.si_family == AF_INET6 ? sizeof(SOCKADDR_IN6) : sizeof(SOCKADDR_IN);
                (previous == nullptr ? record.FirstUnicastAddress : previous->Next) = &unicast;
                previous = &unicast;
            }
        }
    }

    std::vector<MIB_IF_TABLE2*> live_tables_;
    std::deque<IP_ADAPTER_UNICAST_ADDRESS> unicast_records_;  // stable addresses
};

constexpr ULONG unicast_flags = 0x0E;  // skip anycast, multicast and DNS servers

FakeIpHelperApi two_interfaces() {
    FakeIpHelperApi api;
    api.rows = {{1, L"Loopback", L"Software Loopback Interface 1", 24, 1, 1073741824, 100, 200},
                {2, L"Ethernet", L"Example Adapter", 6, 2, 1000000000, 5000000000, 7000000000}};
    return api;
}

TEST(NetworkInterfaceListTest, ListsEveryRowInTableOrderWithItsAddresses) {
    FakeIpHelperApi api = two_interfaces();
    api.adapters = {{2, {ipv4(192, 0, 2, 2), ipv6({0xfe, 0x80}, 1, 12), ipv6({0x20, 0x01, 0x0d, 0xb8}, 2, 0)}},
                    {1, {ipv4(127, 0, 0, 1)}}};

    const std::vector<NetworkInterfaceInfo> interfaces = enumerate_network_interfaces(api);

    EXPECT_EQ(interfaces,
              (std::vector<NetworkInterfaceInfo>{
                  {1, L"Loopback", L"Software Loopback Interface 1", 24, 1, 1073741824, 100, 200, {L"127.0.0.1"}},
                  {2,
                   L"Ethernet",
                   L"Example Adapter",
                   6,
                   2,
                   1000000000,
                   5000000000,
                   7000000000,
                   {L"192.0.2.2", L"fe80::1%12", L"2001:db8::2"}},
              }));
    EXPECT_EQ(api.address_call_families, (std::vector<ULONG>{AF_UNSPEC, AF_UNSPEC}));
    EXPECT_EQ(api.address_call_flags, (std::vector<ULONG>{unicast_flags, unicast_flags}));
    EXPECT_EQ(api.address_call_had_buffer, (std::vector<bool>{false, true}));
    EXPECT_EQ(api.tables_freed, 1);
}

TEST(NetworkInterfaceListTest, UnreadableTableGivesNoInterfacesEvenWithAdapters) {
    for (const bool missing : {false, true}) {
        FakeIpHelperApi api = two_interfaces();
        api.adapters = {{1, {ipv4(127, 0, 0, 1)}}};
        api.table_result = missing ? NO_ERROR : ERROR_NOT_ENOUGH_MEMORY;
        api.table_missing = missing;

        EXPECT_TRUE(enumerate_network_interfaces(api).empty());
        EXPECT_EQ(api.tables_freed, 0);
    }
}

// Every failure of the address query leaves the interfaces listed, counters included,
// without addresses; there is never a third call.
TEST(NetworkInterfaceListTest, FailedAddressQueryKeepsTheInterfacesWithoutAddresses) {
    struct Case {
        const char* name;
        std::optional<ULONG> first;
        std::optional<ULONG> second;
        bool grows;
    };
    for (const Case& c : std::vector<Case>{
             {"size query fails", ERROR_NOT_ENOUGH_MEMORY, std::nullopt, false},
             {"no adapters to size", ERROR_NO_DATA, std::nullopt, false},
             {"list query fails", std::nullopt, ERROR_INVALID_PARAMETER, false},
             {"list grew between the calls", std::nullopt, std::nullopt, true},
         }) {
        FakeIpHelperApi api = two_interfaces();
        api.adapters = {{1, {ipv4(127, 0, 0, 1)}}, {2, {ipv4(192, 0, 2, 2)}}};
        api.first_address_result = c.first;
        api.second_address_result = c.second;
        api.list_grows = c.grows;

        const std::vector<NetworkInterfaceInfo> interfaces = enumerate_network_interfaces(api);

        ASSERT_EQ(interfaces.size(), 2u) << c.name;
        EXPECT_TRUE(interfaces[0].addresses.empty()) << c.name;
        EXPECT_TRUE(interfaces[1].addresses.empty()) << c.name;
        EXPECT_EQ(interfaces[1].bytes_received, 5000000000u) << c.name;
        EXPECT_EQ(interfaces[1].bytes_sent, 7000000000u) << c.name;
        EXPECT_LE(api.address_call_flags.size(), 2u) << c.name;
        EXPECT_EQ(api.tables_freed, 1) << c.name;
    }
}

TEST(NetworkInterfaceListTest, SizeQueryAnsweringZeroIsNotFollowedByASecondCall) {
    FakeIpHelperApi api = two_interfaces();  // no adapters: the size needed is 0

    const std::vector<NetworkInterfaceInfo> interfaces = enumerate_network_interfaces(api);

    ASSERT_EQ(interfaces.size(), 2u);
    EXPECT_EQ(api.address_call_flags.size(), 1u);
}

TEST(NetworkInterfaceListTest, AdapterNamingNoInterfaceIsLeftOut) {
    FakeIpHelperApi api = two_interfaces();
    api.adapters = {{99, {ipv4(198, 51, 100, 9)}}, {2, {ipv4(192, 0, 2, 2)}}};

    const std::vector<NetworkInterfaceInfo> interfaces = enumerate_network_interfaces(api);

    ASSERT_EQ(interfaces.size(), 2u);
    EXPECT_TRUE(interfaces[0].addresses.empty());
    EXPECT_EQ(interfaces[1].addresses, std::vector<std::wstring>{L"192.0.2.2"});
}

TEST(NetworkInterfaceListTest, AddressReportedTwiceIsListedOnce) {
    FakeIpHelperApi api = two_interfaces();
    // Twice in one adapter, and again in a second adapter record of the same interface.
    api.adapters = {{2, {ipv4(192, 0, 2, 2), ipv6({0xfe, 0x80}, 1, 3), ipv4(192, 0, 2, 2)}},
                    {2, {ipv6({0xfe, 0x80}, 1, 3), ipv4(192, 0, 2, 3)}}};

    const std::vector<NetworkInterfaceInfo> interfaces = enumerate_network_interfaces(api);

    ASSERT_EQ(interfaces.size(), 2u);
    EXPECT_EQ(interfaces[1].addresses, (std::vector<std::wstring>{L"192.0.2.2", L"fe80::1%3", L"192.0.2.3"}));
}

TEST(SocketAddressTextTest, WritesIpv4AndIpv6WithScope) {
    SOCKADDR_INET v4 = ipv4(203, 0, 113, 5);
    SOCKADDR_INET v6 = ipv6({0x20, 0x01, 0x0d, 0xb8}, 1, 0);
    SOCKADDR_INET link_local = ipv6({0xfe, 0x80}, 1, 12);
    SOCKADDR_INET other{};
    other.si_family = AF_UNIX;
    const auto text = [](SOCKADDR_INET& address, int length) {
        return socket_address_text(SOCKET_ADDRESS{reinterpret_cast<SOCKADDR*>(&address), length});
    };

    EXPECT_EQ(text(v4, sizeof(SOCKADDR_IN)), L"203.0.113.5");
    EXPECT_EQ(text(v6, sizeof(SOCKADDR_IN6)), L"2001:db8::1");
    EXPECT_EQ(text(link_local, sizeof(SOCKADDR_IN6)), L"fe80::1%12");
    EXPECT_EQ(text(other, sizeof(SOCKADDR_INET)), L"");
    EXPECT_EQ(text(link_local, sizeof(SOCKADDR_IN)), L"");  // too short for IPv6
    EXPECT_EQ(socket_address_text(SOCKET_ADDRESS{nullptr, 0}), L"");
}

TEST(NetworkInterfaceListTest, SystemListHasTheLoopbackWithItsAddress) {
    const std::vector<NetworkInterfaceInfo> interfaces = enumerate_network_interfaces();

    const auto loopback = std::find_if(interfaces.begin(), interfaces.end(), [](const NetworkInterfaceInfo& info) {
        return info.type == IF_TYPE_SOFTWARE_LOOPBACK;
    });
    ASSERT_NE(loopback, interfaces.end());
    EXPECT_NE(loopback->luid, 0u);
    EXPECT_FALSE(loopback->alias.empty());
    EXPECT_NE(std::find(loopback->addresses.begin(), loopback->addresses.end(), L"127.0.0.1"),
              loopback->addresses.end());
}

}  // namespace
}  // namespace vantrel::client
