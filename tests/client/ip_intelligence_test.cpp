// GeoIP lookups over fixture databases written at test time, with the folder search, the
// refusal of planted files and the Winsock life that libmaxminddb ties to an open file.
#include "client/ip_intelligence.h"

#include <winsock2.h>

#include <aclapi.h>
#include <sddl.h>

#include <filesystem>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "base/unique_handle.h"
#include "client/geoip_fixtures.h"
#include "support/temporary_folder.h"

namespace vantrel::geoip {
namespace {

namespace fs = std::filesystem;
using testing::TemporaryFolder;

constexpr std::wstring_view harbor_town_en = L"Harbor Town, North Shire, Examplia";
constexpr std::wstring_view example_net = L"AS64500 \u00B7 Example Net";

// A database whose one network, 192.0.2.0/24, lies in the city `city`: tells which of
// several folders a database came from.
void write_single_city_database(const fs::path& file, const std::string& city) {
    testing::MmdbWriter writer("DBIP-City-Lite");
    writer.insert(testing::mmdb_ipv4_network({192, 0, 2, 0}, 24),
                  testing::mmdb_map({{"city", testing::mmdb_place_names({{"en", testing::mmdb_text(city)}})}}));
    writer.write(file);
}

// Lets everyone change the file or folder, as a folder that any user created and filled
// would; under Wine this becomes the Unix mode's "others may write".
void make_everyone_writable(const fs::path& path) {
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    ASSERT_TRUE(ConvertStringSecurityDescriptorToSecurityDescriptorW(L"D:(A;OICI;FA;;;WD)", SDDL_REVISION_1,
                                                                     &descriptor, nullptr));
    const UniqueLocalMemory descriptor_owner(descriptor);
    BOOL present = FALSE;
    BOOL defaulted = FALSE;
    PACL dacl = nullptr;
    ASSERT_TRUE(GetSecurityDescriptorDacl(descriptor, &present, &dacl, &defaulted));
    ASSERT_EQ(SetNamedSecurityInfoW(const_cast<wchar_t*>(path.c_str()), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION,
                                    nullptr, nullptr, dacl, nullptr),
              ERROR_SUCCESS);
}

class FixtureFolder {
public:
    FixtureFolder() { testing::write_geoip_fixtures(folder_.path()); }
    const fs::path& path() const { return folder_.path(); }

private:
    TemporaryFolder folder_;
};

struct DescribeCase {
    const char* address;
    const wchar_t* language;
    std::wstring location;
    std::wstring organization;
};

class IpIntelligenceFixtureTest : public ::testing::TestWithParam<DescribeCase> {
protected:
    static void SetUpTestSuite() {
        folder_ = new FixtureFolder;
        lookup_ = new IpIntelligence({folder_->path()});
    }
    static void TearDownTestSuite() {
        delete lookup_;
        delete folder_;
    }

    static FixtureFolder* folder_;
    static IpIntelligence* lookup_;
};

FixtureFolder* IpIntelligenceFixtureTest::folder_ = nullptr;
IpIntelligence* IpIntelligenceFixtureTest::lookup_ = nullptr;

TEST_P(IpIntelligenceFixtureTest, DescribesAddress) {
    ASSERT_TRUE(lookup_->has_data());
    const IpLocationInfo info = lookup_->describe(GetParam().address, GetParam().language);

    EXPECT_EQ(info.location, GetParam().location);
    EXPECT_EQ(info.organization, GetParam().organization);
}

INSTANTIATE_TEST_SUITE_P(
    Addresses, IpIntelligenceFixtureTest,
    ::testing::Values(DescribeCase{"192.0.2.7", L"en-US", std::wstring(harbor_town_en), std::wstring(example_net)},
                      // Chinese names where the file has them, English ones where it has not.
                      DescribeCase{"192.0.2.7", L"zh-CN", L"\u6E2F\u57CE, North Shire, \u793A\u4F8B\u56FD",
                                   std::wstring(example_net)},
                      DescribeCase{"192.0.2.7", L"zh", L"\u6E2F\u57CE, North Shire, \u793A\u4F8B\u56FD",
                                   std::wstring(example_net)},
                      DescribeCase{"192.0.2.7", L"z", std::wstring(harbor_town_en), std::wstring(example_net)},
                      DescribeCase{"192.0.2.7", L"", std::wstring(harbor_town_en), std::wstring(example_net)},
                      // A city-state: city and country share the name.
                      DescribeCase{"198.51.100.1", L"en-US", L"Lionport", L"AS64501"},
                      DescribeCase{"198.51.100.1", L"zh-CN", L"Lionport", L"AS64501"},
                      DescribeCase{"203.0.113.5", L"en-US", L"", L"Doc Org"},
                      // The number is stored as a text, the wrong type, and counts as absent.
                      DescribeCase{"2001:DB8::1", L"en-US", L"Examplia", L"Six Net"},
                      DescribeCase{"2001:db8::1", L"en-US", L"Examplia", L"Six Net"},
                      DescribeCase{"10.0.0.1", L"en-US", L"", L""}, DescribeCase{"2001:db9::1", L"en-US", L"", L""},
                      DescribeCase{"not an address", L"en-US", L"", L""}, DescribeCase{"", L"en-US", L"", L""}));

TEST(IpIntelligenceTest, DisplayTextsOfTheFixtures) {
    const FixtureFolder folder;
    const IpIntelligence lookup({folder.path()});

    EXPECT_EQ(lookup.describe("192.0.2.7", L"en-US").display_text(),
              L"Harbor Town, North Shire, Examplia \u00B7 AS64500 \u00B7 Example Net");
    EXPECT_EQ(lookup.describe("192.0.2.7", L"zh-CN").display_text(),
              L"\u6E2F\u57CE, North Shire, \u793A\u4F8B\u56FD \u00B7 AS64500 \u00B7 Example Net");
    EXPECT_EQ(lookup.describe("198.51.100.1", L"en-US").display_text(), L"Lionport \u00B7 AS64501");
    EXPECT_EQ(lookup.describe("2001:DB8::1", L"en-US").display_text(), L"Examplia \u00B7 Six Net");
}

TEST(IpIntelligenceTest, AddressWithANulInsideIsNoAddress) {
    const FixtureFolder folder;
    const IpIntelligence lookup({folder.path()});

    EXPECT_EQ(lookup.describe(std::string_view("192.0.2.7\0junk", 14), L"en-US"), IpLocationInfo{});
}

TEST(IpIntelligenceTest, WithoutDatabasesHasNoDataAndAnswersEmpty) {
    const TemporaryFolder empty;
    const IpIntelligence lookup({empty.path(), empty.path() / L"missing", fs::path()});

    EXPECT_FALSE(lookup.has_data());
    EXPECT_EQ(lookup.describe("192.0.2.7", L"en-US"), IpLocationInfo{});
}

TEST(IpIntelligenceTest, AutonomousSystemFileAloneGivesDataWithoutLocations) {
    const TemporaryFolder folder;
    testing::autonomous_system_fixture().write(folder.path() / autonomous_system_database_name);
    const IpIntelligence lookup({folder.path()});

    EXPECT_TRUE(lookup.has_data());
    EXPECT_EQ(lookup.describe("192.0.2.7", L"en-US"), (IpLocationInfo{L"", std::wstring(example_net)}));
    EXPECT_EQ(lookup.describe("2001:db8::1", L"zh-CN"), (IpLocationInfo{L"", L"Six Net"}));
}

TEST(IpIntelligenceTest, EachFileComesFromTheFirstFolderThatHoldsIt) {
    const TemporaryFolder first;
    const TemporaryFolder second;
    write_single_city_database(first.path() / city_database_name, "First");
    write_single_city_database(second.path() / city_database_name, "Second");
    testing::autonomous_system_fixture().write(second.path() / autonomous_system_database_name);
    const IpIntelligence lookup({fs::path(), first.path() / L"missing", first.path(), second.path()});

    EXPECT_EQ(lookup.describe("192.0.2.7", L"en-US"), (IpLocationInfo{L"First", std::wstring(example_net)}));
}

TEST(IpIntelligenceTest, OpensFromAFolderWithChineseLetters) {
    const TemporaryFolder parent;
    const fs::path folder = parent.path() / L"\u6E2F\u57CE GeoIP";
    fs::create_directory(folder);
    testing::write_geoip_fixtures(folder);
    const IpIntelligence lookup({folder});

    EXPECT_EQ(lookup.describe("192.0.2.7", L"en-US").location, harbor_town_en);
}

struct BrokenFile {
    const char* name;
    std::string bytes;
};

std::string random_bytes(std::size_t count) {
    std::minstd_rand generator(20240611);
    std::string bytes(count, '\0');
    for (char& byte : bytes) {
        byte = static_cast<char>(generator() & 0xFF);
    }
    return bytes;
}

class BrokenDatabaseTest : public ::testing::TestWithParam<BrokenFile> {};

TEST_P(BrokenDatabaseTest, StaysClosedAndTheNextFolderIsTried) {
    const TemporaryFolder broken;
    const TemporaryFolder good;
    testing::write_file_bytes(broken.path() / city_database_name, GetParam().bytes);
    write_single_city_database(good.path() / city_database_name, "Good");

    const IpIntelligence alone({broken.path()});
    const IpIntelligence with_fallback({broken.path(), good.path()});

    EXPECT_FALSE(alone.has_data());
    EXPECT_EQ(alone.describe("192.0.2.7", L"en-US"), IpLocationInfo{});
    EXPECT_EQ(with_fallback.describe("192.0.2.7", L"en-US").location, L"Good");
}

INSTANTIATE_TEST_SUITE_P(Files, BrokenDatabaseTest,
                         ::testing::Values(BrokenFile{"Empty", ""},
                                           BrokenFile{"Truncated",
                                                      [] {
                                                          const std::string whole = testing::city_fixture().bytes();
                                                          return whole.substr(0, whole.size() / 2);
                                                      }()},
                                           BrokenFile{"MetadataCut",
                                                      [] {
                                                          const std::string whole = testing::city_fixture().bytes();
                                                          return whole.substr(0, whole.size() - 40);
                                                      }()},
                                           BrokenFile{"RandomBytes", random_bytes(4096)}),
                         [](const ::testing::TestParamInfo<BrokenFile>& info) { return std::string(info.param.name); });

TEST(IpIntelligenceTest, TreePointingPastTheDataLeavesTheValueAbsent) {
    const TemporaryFolder folder;
    testing::MmdbWriter writer("DBIP-City-Lite");
    writer.insert_raw_record(testing::mmdb_ipv4_network({192, 0, 2, 0}, 24), 0xFFFFFF);
    writer.insert(
        testing::mmdb_ipv4_network({198, 51, 100, 0}, 24),
        testing::mmdb_map({{"country", testing::mmdb_place_names({{"en", testing::mmdb_text("Lionport")}})}}));
    writer.write(folder.path() / city_database_name);
    const IpIntelligence lookup({folder.path()});

    ASSERT_TRUE(lookup.has_data());
    EXPECT_EQ(lookup.describe("192.0.2.7", L"en-US"), IpLocationInfo{});
    EXPECT_EQ(lookup.describe("198.51.100.1", L"en-US").location, L"Lionport");
}

TEST(IpIntelligenceTest, PlantedFolderIsPassedOverForTheNextOne) {
    const TemporaryFolder planted;
    const FixtureFolder trusted;
    write_single_city_database(planted.path() / city_database_name, "Planted");
    testing::autonomous_system_fixture().write(planted.path() / autonomous_system_database_name);
    make_everyone_writable(planted.path());

    const IpIntelligence planted_only({planted.path()});
    const IpIntelligence lookup({planted.path(), trusted.path()});

    EXPECT_FALSE(planted_only.has_data());
    EXPECT_EQ(planted_only.describe("192.0.2.7", L"en-US"), IpLocationInfo{});
    EXPECT_EQ(lookup.describe("192.0.2.7", L"en-US").location, harbor_town_en);
}

TEST(IpIntelligenceTest, WritableFileInATrustedFolderIsPassedOver) {
    const FixtureFolder folder;
    make_everyone_writable(folder.path() / city_database_name);
    const IpIntelligence lookup({folder.path()});

    EXPECT_TRUE(lookup.has_data());
    EXPECT_EQ(lookup.describe("192.0.2.7", L"en-US"), (IpLocationInfo{L"", std::wstring(example_net)}));
}

// libmaxminddb starts Winsock in MMDB_open and ends it in MMDB_close, and its address
// parsing needs Winsock on Windows: lookups are safe only while a database is open.
TEST(IpIntelligenceTest, OpenDatabaseKeepsWinsockStarted) {
    const auto winsock_started = [] {
        if (WSACleanup() != 0) {
            EXPECT_EQ(WSAGetLastError(), WSANOTINITIALISED);
            return false;
        }
        WSADATA data{};
        EXPECT_EQ(WSAStartup(MAKEWORD(2, 2), &data), 0);  // gives the count back
        return true;
    };
    const TemporaryFolder empty;
    const FixtureFolder folder;
    {
        const IpIntelligence closed({empty.path()});
        EXPECT_FALSE(winsock_started());
    }
    {
        const IpIntelligence lookup({folder.path()});
        ASSERT_TRUE(lookup.has_data());
        EXPECT_TRUE(winsock_started());
        EXPECT_EQ(lookup.describe("2001:db8::1", L"en-US").location, L"Examplia");
    }
    EXPECT_FALSE(winsock_started());
}

TEST(IpIntelligenceTest, AnswersAlikeFromManyThreads) {
    const FixtureFolder folder;
    const IpIntelligence lookup({folder.path()});
    const std::vector<std::pair<std::string, std::wstring>> expected{
        {"192.0.2.7", L"Harbor Town, North Shire, Examplia \u00B7 AS64500 \u00B7 Example Net"},
        {"198.51.100.1", L"Lionport \u00B7 AS64501"},
        {"203.0.113.5", L"Doc Org"},
        {"2001:DB8::1", L"Examplia \u00B7 Six Net"},
    };
    std::vector<std::thread> threads;
    std::vector<int> mismatches(4, 0);
    for (std::size_t thread = 0; thread < mismatches.size(); ++thread) {
        threads.emplace_back([&, thread] {
            for (int round = 0; round < 2000; ++round) {
                // 8000 addresses outside the files as well: the threads also fill the cache
                // and push answers out of it.
                const std::string outside = "10." + std::to_string(thread) + "." + std::to_string(round / 256) + "." +
                                            std::to_string(round % 256);
                const auto& [address, display] = expected[(round + thread) % expected.size()];
                const bool known_right = lookup.describe(address, L"en-US").display_text() == display;
                const bool outside_empty = lookup.describe(outside, L"en-US") == IpLocationInfo{};
                mismatches[thread] += !known_right + !outside_empty;
            }
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    EXPECT_EQ(mismatches, std::vector<int>(4, 0));
}

}  // namespace
}  // namespace vantrel::geoip
