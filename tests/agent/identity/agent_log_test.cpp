#include "agent/identity/agent_log.h"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <system_error>

#include <gtest/gtest.h>
#include <windows.h>

#include <shlobj.h>

#include "agent/identity/known_folder.h"

namespace vantrel {
namespace {

namespace fs = std::filesystem;

fs::path agent_log_path() {
    return fs::path(known_folder_path(CSIDL_COMMON_APPDATA)) / L"Vantrel" / L"agent-service.log";
}

std::string read_file(const fs::path& path) {
    std::ifstream stream(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(stream), {});
}

TEST(KnownFolderPathTest, FindsProgramData) {
    const std::wstring folder = known_folder_path(CSIDL_COMMON_APPDATA);
    EXPECT_EQ(folder.find(L':'), 1u);
    EXPECT_NE(folder.back(), L'\\');
}

TEST(KnownFolderPathTest, UnknownFolderThrowsWithItsResult) {
    try {
        known_folder_path(0xff);
        FAIL() << "expected an error";
    } catch (const std::system_error& error) {
        EXPECT_NE(error.code().value(), 0);
        EXPECT_EQ(std::string(error.what()).rfind("SHGetFolderPathW failed", 0), 0u) << error.what();
    }
}

TEST(AgentLogTest, WritesAnErrorLineUnderProgramData) {
    log_agent_event("VANTREL-TEST-001 first");
    log_agent_event("VANTREL-TEST-001 second");
    const std::string content = read_file(agent_log_path());
    EXPECT_NE(content.find("Z [ERROR] [AgentService] VANTREL-TEST-001 first\n"), std::string::npos);
    EXPECT_NE(content.find("Z [ERROR] [AgentService] VANTREL-TEST-001 second\n"), std::string::npos);
}

TEST(AgentLogTest, FailureOfTheLogStaysInside) {
    // Other suites of the run may log meanwhile; the blocked file only contains them too.
    const fs::path path = agent_log_path();
    fs::create_directories(path.parent_path());
    fs::remove(path);
    fs::create_directory(path);  // a folder where the file should be: it cannot be opened
    EXPECT_NO_THROW(log_agent_event("VANTREL-TEST-002"));
    fs::remove(path);

    log_agent_event("VANTREL-TEST-003");
    EXPECT_NE(read_file(path).find("[AgentService] VANTREL-TEST-003\n"), std::string::npos);
}

}  // namespace
}  // namespace vantrel
