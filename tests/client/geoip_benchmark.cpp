// Measures GeoIP descriptions over generated databases of 100,000 networks each: a cached
// address (hit), a fresh address while the cache has room (miss) and a fresh address that
// pushes the least recently used answer out of a full cache (evict). Not a test: it prints
// "describe hit_us=X miss_us=X evict_us=X", microseconds per call.
#include <array>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "client/geoip_answer_cache.h"
#include "client/ip_intelligence.h"
#include "client/mmdb_writer.h"
#include "support/temporary_folder.h"

namespace {

using namespace vantrel;
using Clock = std::chrono::steady_clock;

constexpr int networks = 100000;
constexpr int distinct_places = 1000;
constexpr int distinct_systems = 2000;
constexpr int cache_capacity = static_cast<int>(geoip::GeoipAnswerCache::default_capacity);

// Network i is the /24 at 11.0.0.0 + i * 256.
std::array<std::uint8_t, 4> network_address(int index) {
    return {static_cast<std::uint8_t>(11 + (index >> 16)), static_cast<std::uint8_t>((index >> 8) & 0xFF),
            static_cast<std::uint8_t>(index & 0xFF), 0};
}

std::string host_in_network(int index, int host) {
    const std::array<std::uint8_t, 4> network = network_address(index);
    return std::to_string(network[0]) + "." + std::to_string(network[1]) + "." + std::to_string(network[2]) + "." +
           std::to_string(host);
}

testing::MmdbValue names(const std::string& english, const std::string& chinese) {
    return testing::mmdb_place_names({{"en", testing::mmdb_text(english)}, {"zh-CN", testing::mmdb_text(chinese)}});
}

void write_databases(const std::filesystem::path& folder) {
    testing::MmdbWriter city("DBIP-City-Lite");
    testing::MmdbWriter systems("DBIP-ASN-Lite");
    for (int index = 0; index < networks; ++index) {
        const int place = index % distinct_places;
        const std::string suffix = std::to_string(place);
        city.insert(testing::mmdb_ipv4_network(network_address(index), 24),
                    testing::mmdb_map({
                        {"city", names("City " + suffix, "\xE5\x9F\x8E" + suffix)},
                        {"country", names("Country " + std::to_string(place % 100), "\xE5\x9B\xBD" + suffix)},
                        {"subdivisions", testing::mmdb_array({names("Region " + std::to_string(place % 50), "")})},
                    }));
        const int system = index % distinct_systems;
        systems.insert(testing::mmdb_ipv4_network(network_address(index), 24),
                       testing::mmdb_map({
                           {"autonomous_system_number", testing::mmdb_uint32(64512 + system)},
                           {"autonomous_system_organization", testing::mmdb_text("Network " + std::to_string(system))},
                       }));
    }
    city.write(folder / geoip::city_database_name);
    systems.write(folder / geoip::autonomous_system_database_name);
}

// Microseconds per call of describing `addresses` in turn, `rounds` times over.
double describe_us(const geoip::IpIntelligence& lookup, const std::vector<std::string>& addresses, int rounds) {
    std::size_t checksum = 0;
    const Clock::time_point start = Clock::now();
    for (int round = 0; round < rounds; ++round) {
        for (const std::string& address : addresses) {
            checksum += lookup.describe(address, L"en-US").location.size();
        }
    }
    const double elapsed = std::chrono::duration<double, std::micro>(Clock::now() - start).count();
    if (checksum == 0) {
        std::fputs("no address was found: the databases are wrong\n", stderr);
    }
    return elapsed / (static_cast<double>(addresses.size()) * rounds);
}

// Hosts numbered `host` in `count` networks spread over the whole tree, so that lookups walk
// cold parts of the files.
std::vector<std::string> hosts(int host, int count) {
    std::vector<std::string> addresses;
    for (int index = 0; index < count; ++index) {
        addresses.push_back(host_in_network(static_cast<int>(static_cast<long long>(index) * 7919 % networks), host));
    }
    return addresses;
}

}  // namespace

int main() {
    const testing::TemporaryFolder folder;
    write_databases(folder.path());
    const geoip::IpIntelligence lookup({folder.path()});
    if (!lookup.has_data()) {
        std::fputs("the generated databases did not open\n", stderr);
        return 1;
    }
    const std::vector<std::string> fresh = hosts(7, cache_capacity);  // fills the cache exactly
    const std::vector<std::string> evicting = hosts(9, 20000);
    const std::vector<std::string> repeated(fresh.begin(), fresh.begin() + 1000);

    const double miss = describe_us(lookup, fresh, 1);
    const double hit = describe_us(lookup, repeated, 100);
    const double evict = describe_us(lookup, evicting, 1);
    std::printf("describe hit_us=%.2f miss_us=%.2f evict_us=%.2f\n", hit, miss, evict);
    return 0;
}
