#include "agent/collection/collector_snapshot.h"

#include <cstdint>

#include <gtest/gtest.h>

#include "agent/collection/network_event.h"

namespace vantrel {
namespace {

TEST(EndpointTest, Ipv4EndpointsOfTheSameAddressAreEqualWhateverBuiltThem) {
    Endpoint from_table;
    from_table.address = {192, 168, 1, 20};
    from_table.port = 443;

    EXPECT_EQ(make_ipv4_endpoint({192, 168, 1, 20}, 443), from_table);
    EXPECT_NE(make_ipv4_endpoint({192, 168, 1, 20}, 80), from_table);
}

TEST(EndpointTest, DefaultIsAnIpv4AnyAddressWithoutPort) {
    const Endpoint endpoint;
    EXPECT_EQ(endpoint.family, 4);
    EXPECT_EQ(endpoint.address, (std::array<std::uint8_t, 16>{}));
    EXPECT_EQ(endpoint.scope_id, 0u);
    EXPECT_EQ(endpoint.port, 0);
}

TEST(EndpointTest, OrdersByFamilyThenUnsignedAddressBytesThenScopeThenPort) {
    const Endpoint low = make_ipv4_endpoint({10, 0, 0, 1}, 9000);
    struct Case {
        Endpoint higher;
        const char* what;
    };
    const Case cases[] = {
        {make_ipv6_endpoint({}, 0, 0), "family"},
        {make_ipv4_endpoint({200, 0, 0, 0}, 1), "address byte above 127"},
        {make_ipv4_endpoint({10, 0, 0, 2}, 1), "later address byte"},
        {Endpoint{4, low.address, 1, 1}, "scope"},
        {make_ipv4_endpoint({10, 0, 0, 1}, 9001), "port"},
    };
    for (const Case& c : cases) {
        EXPECT_LT(low, c.higher) << c.what;
    }
}

TEST(UnixSecondTest, CountsWholeSecondsAfterTheEpochAndZeroBefore) {
    struct Case {
        std::uint64_t utc;
        std::uint64_t second;
    };
    const Case cases[] = {
        {0, 0},
        {unix_epoch_utc_100ns - 1, 0},
        {unix_epoch_utc_100ns, 0},
        {unix_epoch_utc_100ns + 9999999, 0},
        {unix_epoch_utc_100ns + 10000000, 1},
        {unix_epoch_utc_100ns + 17000000000000000, 1700000000},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(unix_second(c.utc), c.second) << c.utc;
    }
}

}  // namespace
}  // namespace vantrel
