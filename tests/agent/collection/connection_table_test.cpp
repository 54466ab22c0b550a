// Reading the IP Helper tables: row conversion and failures through scripted tables, and
// the real tables under a connection the test holds open.
#include "agent/collection/connection_table.h"

#include <winsock2.h>
#include <ws2tcpip.h>

#include <iphlpapi.h>

#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <map>
#include <stdexcept>

#include "support/loopback_connection.h"

namespace vantrel {
namespace {

// The bytes of one table: the row count, then the rows.
template <typename Table, typename Row>
std::vector<std::byte> table_bytes(const std::vector<Row>& rows) {
    std::vector<std::byte> bytes(offsetof(Table, table) + rows.size() * sizeof(Row));
    const DWORD count = static_cast<DWORD>(rows.size());
    std::memcpy(bytes.data(), &count, sizeof count);
    if (!rows.empty()) {
        std::memcpy(bytes.data() + offsetof(Table, table), rows.data(), rows.size() * sizeof(Row));
    }
    return bytes;
}

// Tables by family, answered the way the system answers; a family listed in
// `size_answers` or `read_answers` answers that code instead, and one listed in
// `growths` gains a copy of its last row just before each of that many reads.
struct ScriptedTables {
    std::map<std::uint32_t, std::vector<std::byte>> tables;
    std::map<std::uint32_t, std::uint32_t> size_answers;
    std::map<std::uint32_t, std::uint32_t> read_answers;
    std::map<std::uint32_t, int> growths;

    ExtendedTableFunction function() {
        return [this](void* table, std::uint32_t* size, std::uint32_t family) -> std::uint32_t {
            std::vector<std::byte>& bytes = tables[family];
            if (table == nullptr) {
                *size = static_cast<std::uint32_t>(bytes.size());
                return size_answers.contains(family) ? size_answers[family] : ERROR_INSUFFICIENT_BUFFER;
            }
            if (read_answers.contains(family)) {
                return read_answers[family];
            }
            if (growths[family] > 0) {
                --growths[family];
                grow(bytes);
            }
            if (*size < bytes.size()) {
                *size = static_cast<std::uint32_t>(bytes.size());
                return ERROR_INSUFFICIENT_BUFFER;
            }
            std::memcpy(table, bytes.data(), bytes.size());
            return NO_ERROR;
        };
    }

    // Every table has its row count in front of rows that start 4 bytes in.
    static void grow(std::vector<std::byte>& bytes) {
        constexpr std::size_t rows_offset = sizeof(DWORD);
        DWORD count = 0;
        std::memcpy(&count, bytes.data(), sizeof count);
        const std::size_t row_size = (bytes.size() - rows_offset) / count;
        bytes.insert(bytes.end(), bytes.end() - static_cast<std::ptrdiff_t>(row_size), bytes.end());
        ++count;
        std::memcpy(bytes.data(), &count, sizeof count);
    }
};

DWORD ipv4(const char* text) {
    IN_ADDR address{};
    inet_pton(AF_INET, text, &address);
    return address.S_un.S_addr;
}

DWORD port(std::uint16_t value) {
    return htons(value);
}

void copy_ipv6(const char* text, UCHAR (&bytes)[16]) {
    inet_pton(AF_INET6, text, bytes);
}

// One row of each kind: a listener and a connection over IPv4, a scoped IPv6 connection,
// a UDP socket of each family.
struct MachineTables {
    ScriptedTables tcp;
    ScriptedTables udp;

    MachineTables() {
        tcp.tables[AF_INET] = table_bytes<MIB_TCPTABLE_OWNER_PID>(std::vector<MIB_TCPROW_OWNER_PID>{
            {MIB_TCP_STATE_LISTEN, ipv4("0.0.0.0"), port(80), ipv4("0.0.0.0"), 0, 4},
            {MIB_TCP_STATE_ESTAB, ipv4("10.0.0.7"), port(50000), ipv4("93.184.216.34"), port(443), 1234},
        });
        MIB_TCP6ROW_OWNER_PID scoped{};
        copy_ipv6("fe80::1", scoped.ucLocalAddr);
        scoped.dwLocalScopeId = 5;
        scoped.dwLocalPort = port(50001);
        copy_ipv6("fe80::2", scoped.ucRemoteAddr);
        scoped.dwRemoteScopeId = 5;
        scoped.dwRemotePort = port(8080);
        scoped.dwState = MIB_TCP_STATE_TIME_WAIT;
        scoped.dwOwningPid = 0;
        tcp.tables[AF_INET6] = table_bytes<MIB_TCP6TABLE_OWNER_PID>(std::vector{scoped});
        udp.tables[AF_INET] =
            table_bytes<MIB_UDPTABLE_OWNER_PID>(std::vector<MIB_UDPROW_OWNER_PID>{{ipv4("127.0.0.1"), port(53), 900}});
        MIB_UDP6ROW_OWNER_PID any{};
        any.dwLocalPort = port(5353);
        any.dwOwningPid = 901;
        udp.tables[AF_INET6] = table_bytes<MIB_UDP6TABLE_OWNER_PID>(std::vector{any});
    }

    IpHelperConnectionTableReader reader() { return IpHelperConnectionTableReader(tcp.function(), udp.function()); }
};

TEST(ConnectionTableReaderTest, ReadsTheFourTablesInOrderAsText) {
    MachineTables machine;
    const std::vector<ConnectionRow> expected{
        {protocol_tcp, 4, {L"0.0.0.0", 80, 0}, {L"0.0.0.0", 0, 0}, 4, 2, false},
        {protocol_tcp, 4, {L"10.0.0.7", 50000, 0}, {L"93.184.216.34", 443, 0}, 1234, 5, true},
        {protocol_tcp, 6, {L"fe80::1%5", 50001, 5}, {L"fe80::2%5", 8080, 5}, 0, 11, true},
        {protocol_udp, 4, {L"127.0.0.1", 53, 0}, {}, 900, 0, false},
        {protocol_udp, 6, {L"::", 5353, 0}, {}, 901, 0, false},
    };
    EXPECT_EQ(machine.reader().read_all(), expected);
}

TEST(ConnectionTableReaderTest, AnyFailedTableFailsTheWholeRead) {
    struct Case {
        const char* name;
        bool udp;
        std::uint32_t family;
        bool size_call;
        std::uint32_t answer;
        const char* message;
    };
    for (const Case& c : {
             Case{"tcp4 size answers success", false, AF_INET, true, NO_ERROR,
                  "Unable to determine IP Helper table size"},
             Case{"tcp6 size answers an error", false, AF_INET6, true, ERROR_NOT_SUPPORTED,
                  "Unable to determine IP Helper table size"},
             Case{"udp4 answers at every read that it grew", true, AF_INET, false, ERROR_INSUFFICIENT_BUFFER,
                  "Unable to read IP Helper table"},
             Case{"udp6 read fails", true, AF_INET6, false, ERROR_NOT_SUPPORTED, "Unable to read IP Helper table"},
         }) {
        MachineTables machine;
        ScriptedTables& tables = c.udp ? machine.udp : machine.tcp;
        (c.size_call ? tables.size_answers : tables.read_answers)[c.family] = c.answer;
        try {
            machine.reader().read_all();
            ADD_FAILURE() << c.name << ": read succeeded";
        } catch (const std::runtime_error& error) {
            EXPECT_STREQ(error.what(), c.message) << c.name;
        }
    }
}

// Programs open connections all the time: a table that grew since its size was given is
// read again at the size the system then gives, a few times before the read fails.
TEST(ConnectionTableReaderTest, ATableThatGrewBeforeItsReadIsReadAgainAtItsNewSize) {
    for (const int growths : {1, 3}) {
        SCOPED_TRACE(growths);
        MachineTables machine;
        machine.tcp.growths[AF_INET] = growths;
        machine.udp.growths[AF_INET6] = growths;
        const std::vector<ConnectionRow> rows = machine.reader().read_all();

        ASSERT_EQ(rows.size(), 5u + 2 * growths);
        const ConnectionRow connection{protocol_tcp, 4, {L"10.0.0.7", 50000, 0}, {L"93.184.216.34", 443, 0}, 1234, 5,
                                       true};
        for (int row = 1; row <= 1 + growths; ++row) {
            EXPECT_EQ(rows[row], connection) << row;  // the rows the table grew by are copies of its last
        }
        EXPECT_EQ(rows.back(), (ConnectionRow{protocol_udp, 6, {L"::", 5353, 0}, {}, 901, 0, false}));
    }
}

TEST(ConnectionTableReaderTest, ATableThatKeepsGrowingFailsTheRead) {
    MachineTables machine;
    machine.tcp.growths[AF_INET6] = 4;
    try {
        machine.reader().read_all();
        ADD_FAILURE() << "read succeeded";
    } catch (const std::runtime_error& error) {
        EXPECT_STREQ(error.what(), "Unable to read IP Helper table");
    }
}

TEST(ConnectionTableReaderTest, ARowCountBeyondTheBufferIsAFailedRead) {
    MachineTables machine;
    const DWORD too_many = 1000;
    std::memcpy(machine.tcp.tables[AF_INET].data(), &too_many, sizeof too_many);
    try {
        machine.reader().read_all();
        ADD_FAILURE() << "read succeeded";
    } catch (const std::runtime_error& error) {
        EXPECT_STREQ(error.what(), "Unable to read IP Helper table");
    }
}

TEST(ConnectionTableReaderTest, EndpointFromTextParsesTheAddressBeforeThePercentSign) {
    std::array<std::uint8_t, 16> link_local{0xfe, 0x80};
    link_local[15] = 1;
    EXPECT_EQ(endpoint_from_text({L"fe80::1%5", 443, 5}, 6), make_ipv6_endpoint(link_local, 5, 443));
    EXPECT_EQ(endpoint_from_text({L"10.0.0.7", 50000, 0}, 4), make_ipv4_endpoint({10, 0, 0, 7}, 50000));
    EXPECT_EQ(endpoint_from_text({L"not an address", 80, 0}, 4), make_ipv4_endpoint({0, 0, 0, 0}, 80));
    EXPECT_EQ(endpoint_from_text({L"10.0.0.7", 80, 0}, 6), make_ipv6_endpoint({}, 0, 80));
}

TEST(ConnectionTableReaderTest, TheSystemTablesShowALoopbackConnectionTheTestHolds) {
    const testing::LoopbackConnection connection;
    const std::vector<ConnectionRow> rows = system_connection_table_reader().read_all();

    const auto find = [&](std::uint16_t local_port, std::uint16_t remote_port) -> const ConnectionRow* {
        for (const ConnectionRow& row : rows) {
            if (row.protocol == protocol_tcp && row.family == 4 && row.local.port == local_port &&
                row.remote.port == remote_port) {
                return &row;
            }
        }
        return nullptr;
    };
    const ConnectionRow* client = find(connection.client_port(), connection.server_port());
    ASSERT_NE(client, nullptr);
    EXPECT_EQ(client->local.address_text, L"127.0.0.1");
    EXPECT_EQ(client->remote.address_text, L"127.0.0.1");
    EXPECT_EQ(client->state, MIB_TCP_STATE_ESTAB);
    EXPECT_TRUE(client->connected);
    // Windows names this process as the owner; Wine 8 leaves the owner of every row 0.
    EXPECT_TRUE(client->owning_pid == GetCurrentProcessId() || client->owning_pid == 0) << client->owning_pid;

    const ConnectionRow* listener = find(connection.server_port(), 0);
    ASSERT_NE(listener, nullptr);
    EXPECT_EQ(listener->state, tcp_state_listen);
    EXPECT_FALSE(listener->connected);
}

}  // namespace
}  // namespace vantrel
