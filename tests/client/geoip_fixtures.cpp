// The fixture GeoIP databases.
#include "client/geoip_fixtures.h"

#include "client/ip_intelligence.h"

namespace vantrel::testing {
namespace {

const MmdbNetwork documentation_net_1 = mmdb_ipv4_network({192, 0, 2, 0}, 24);
const MmdbNetwork documentation_net_2 = mmdb_ipv4_network({198, 51, 100, 0}, 24);
const MmdbNetwork documentation_net_3 = mmdb_ipv4_network({203, 0, 113, 0}, 24);
const MmdbNetwork documentation_net_6 = mmdb_ipv6_network({0x20, 0x01, 0x0d, 0xb8}, 32);

}  // namespace

MmdbWriter city_fixture() {
    MmdbWriter writer("DBIP-City-Lite");
    writer.insert(documentation_net_1,
                  mmdb_map({
                      {"city", mmdb_place_names({{"en", mmdb_text("Harbor Town")}, {"zh-CN", mmdb_text("港城")}})},
                      {"country", mmdb_place_names({{"en", mmdb_text("Examplia")}, {"zh", mmdb_text("示例国")}})},
                      {"subdivisions", mmdb_array({mmdb_place_names({{"en", mmdb_text("North Shire")}})})},
                  }));
    writer.insert(documentation_net_2, mmdb_map({
                                           {"city", mmdb_place_names({{"en", mmdb_text("Lionport")}})},
                                           {"country", mmdb_place_names({{"en", mmdb_text("Lionport")}})},
                                       }));
    writer.insert(documentation_net_6, mmdb_map({{"country", mmdb_place_names({{"en", mmdb_text("Examplia")}})}}));
    return writer;
}

MmdbWriter autonomous_system_fixture() {
    MmdbWriter writer("DBIP-ASN-Lite");
    writer.insert(documentation_net_1, mmdb_map({
                                           {"autonomous_system_number", mmdb_uint32(64500)},
                                           {"autonomous_system_organization", mmdb_text("Example Net")},
                                       }));
    writer.insert(documentation_net_2, mmdb_map({{"autonomous_system_number", mmdb_uint32(64501)}}));
    writer.insert(documentation_net_3, mmdb_map({{"autonomous_system_organization", mmdb_text("Doc Org")}}));
    writer.insert(documentation_net_6, mmdb_map({
                                           {"autonomous_system_number", mmdb_text("64502")},
                                           {"autonomous_system_organization", mmdb_text("Six Net")},
                                       }));
    return writer;
}

void write_geoip_fixtures(const std::filesystem::path& folder) {
    city_fixture().write(folder / geoip::city_database_name);
    autonomous_system_fixture().write(folder / geoip::autonomous_system_database_name);
}

}  // namespace vantrel::testing
