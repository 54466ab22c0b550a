#include "agent/collection/wfp_correlation.h"

#include <cstdint>

#include <gtest/gtest.h>

namespace vantrel {
namespace {

constexpr std::int64_t second_100ns = 10000000;
constexpr std::int64_t origin = 133500000000000000;

NetworkEvent event_on(std::uint16_t local_port, std::int64_t utc_100ns, std::uint32_t pid = 1234) {
    NetworkEvent event;
    event.utc_time_100ns = utc_100ns;
    event.process = {pid, 1};
    event.local = make_ipv4_endpoint({10, 0, 0, 2}, local_port);
    event.remote = make_ipv4_endpoint({93, 184, 216, 34}, 443);
    return event;
}

WfpIdentityEvent identity_on(std::uint16_t local_port, std::int64_t utc_100ns) {
    const NetworkEvent event = event_on(local_port, utc_100ns);
    WfpIdentityEvent identity;
    identity.utc_time_100ns = static_cast<std::uint64_t>(utc_100ns);
    identity.local = event.local;
    identity.remote = event.remote;
    identity.protocol = event.protocol;
    identity.image_path = L"C:\\Apps\\Browser.exe";
    return identity;
}

// A stream of short connections, one a second, each seen once: their observations
// expire after five seconds, and the index must not keep every connection ever seen.
TEST(WfpCorrelationTest, ForgetsConnectionsWhoseObservationsAllLeft) {
    WfpCorrelation correlation;
    std::uint64_t unmatched = 0;
    std::size_t largest_index = 0;
    for (std::uint16_t port = 1; port <= 20000; ++port) {
        correlation.observe(event_on(port, origin + port * second_100ns), unmatched);
        largest_index = std::max(largest_index, correlation.indexed_connection_count());
    }
    EXPECT_LE(correlation.observation_count(), 7u);
    EXPECT_LE(largest_index, 2048u);
    correlation.expire_older_than(origin + 30000 * second_100ns);
    EXPECT_EQ(correlation.observation_count(), 0u);
    EXPECT_EQ(correlation.indexed_connection_count(), 0u);
}

// A connection still indexed after its observations left matches only what it does
// after it comes back.
TEST(WfpCorrelationTest, AConnectionThatWentQuietMatchesOnlyItsNewObservations) {
    WfpCorrelation correlation;
    std::uint64_t unmatched = 0;
    correlation.observe(event_on(50000, origin, 1111), unmatched);
    correlation.observe(event_on(50001, origin + 10 * second_100ns), unmatched);  // pushes the first one out
    ASSERT_EQ(correlation.indexed_connection_count(), 2u);

    EXPECT_FALSE(correlation.find_observation(identity_on(50000, origin + 10 * second_100ns), unmatched).candidate);

    correlation.observe(event_on(50000, origin + 11 * second_100ns, 2222), unmatched);
    const ObservationMatch match =
        correlation.find_observation(identity_on(50000, origin + 12 * second_100ns), unmatched);
    ASSERT_TRUE(match.candidate);
    EXPECT_EQ(match.candidate->process.pid, 2222u);
    EXPECT_EQ(match.candidate->utc_time_100ns, origin + 11 * second_100ns);
    EXPECT_EQ(match.candidate->local.port, 50000);
    EXPECT_FALSE(match.ambiguous);
}

}  // namespace
}  // namespace vantrel
