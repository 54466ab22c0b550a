// The network information tool for tests and reviewers (see the README), not part of the
// product: writes the GeoIP fixture databases, describes addresses through the GeoIP lookup
// and lists the network interfaces, printing UTF-8 lines.
#include <cstdio>
#include <exception>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <fcntl.h>
#include <io.h>

#include "base/utf.h"
#include "client/geoip_fixtures.h"
#include "client/ip_intelligence.h"
#include "client/network_interface_list.h"

namespace {

constexpr const char* usage =
    "usage: vantrel_network_info geoip-fixtures <folder>\n"
    "       vantrel_network_info describe <folder> <language> <address>...\n"
    "       vantrel_network_info interfaces\n";

std::string utf8(std::wstring_view text) {
    return vantrel::utf16_to_utf8(text, {vantrel::InvalidText::replace});
}

void print_line(const std::string& line) {
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fputc('\n', stdout);
}

int write_fixtures(const std::filesystem::path& folder) {
    std::filesystem::create_directories(folder);
    vantrel::testing::write_geoip_fixtures(folder);
    return 0;
}

int describe(const std::filesystem::path& folder, std::wstring_view language, std::span<wchar_t*> addresses) {
    const vantrel::geoip::IpIntelligence lookup({folder});
    print_line(lookup.has_data() ? "has_data=true" : "has_data=false");
    for (const wchar_t* address : addresses) {
        const std::string text = utf8(address);
        print_line(text + "\t" + utf8(lookup.describe(text, language).display_text()));
    }
    return 0;
}

int list_interfaces() {
    for (const vantrel::client::NetworkInterfaceInfo& info : vantrel::client::enumerate_network_interfaces()) {
        std::string addresses;
        for (const std::wstring& address : info.addresses) {
            if (!addresses.empty()) {
                addresses += ',';
            }
            addresses += utf8(address);
        }
        print_line(std::to_string(info.luid) + "\t" + utf8(info.alias) + "\t" + std::to_string(info.type) + "\t" +
                   std::to_string(info.oper_status) + "\t" + std::to_string(info.link_speed) + "\t" +
                   std::to_string(info.bytes_received) + "\t" + std::to_string(info.bytes_sent) + "\t" + addresses);
    }
    return 0;
}

int run(std::span<wchar_t*> arguments) {
    const std::wstring_view command = arguments.empty() ? L"" : arguments[0];
    if (command == L"geoip-fixtures" && arguments.size() == 2) {
        return write_fixtures(arguments[1]);
    }
    if (command == L"describe" && arguments.size() >= 3) {
        return describe(arguments[1], arguments[2], arguments.subspan(3));
    }
    if (command == L"interfaces" && arguments.size() == 1) {
        return list_interfaces();
    }
    std::fputs(usage, stderr);
    return 2;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    // Lines end in a bare line feed, as other tools expect of UTF-8 output.
    _setmode(_fileno(stdout), _O_BINARY);
    try {
        return run(std::span<wchar_t*>(argv + 1, argv + argc));
    } catch (const std::exception& error) {
        std::fprintf(stderr, "vantrel_network_info: %s\n", error.what());
        return 1;
    }
}
