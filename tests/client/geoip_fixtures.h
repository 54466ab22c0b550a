// The two small GeoIP databases of the tests and of the network information tool, all in
// documentation address ranges, built at run time.
#pragma once

#include <filesystem>

#include "client/mmdb_writer.h"

namespace vantrel::testing {

// Locations: 192.0.2.0/24 Harbor Town (港城 in zh-CN), North Shire, Examplia (示例国 in
// zh); 198.51.100.0/24 the city-state Lionport; 2001:db8::/32 only the country Examplia.
MmdbWriter city_fixture();

// Autonomous systems: 192.0.2.0/24 AS64500 Example Net; 198.51.100.0/24 AS64501 without a
// name; 203.0.113.0/24 "Doc Org" without a number; 2001:db8::/32 "Six Net" with its number
// written as a text, the wrong type.
MmdbWriter autonomous_system_fixture();

// Writes both into `folder` under the names the lookup searches for.
void write_geoip_fixtures(const std::filesystem::path& folder);

}  // namespace vantrel::testing
