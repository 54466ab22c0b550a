#include "agent/identity/agent_log.h"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <system_error>

#include <gtest/gtest.h>
#include <windows.h>

#include <shlobj.h>

#include "base/known_folder.h"
#include "support/agent/file_links.h"
#include "support/temporary_folder.h"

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

// In a ProgramData of its own: blocking the run's shared log would lose other suites' lines.
TEST(AgentLogTest, FailureOfTheLogStaysInsideAndTheNextLineIsWritten) {
    const testing::TemporaryFolder program_data;
    AgentLog log(program_data.path());
    log.write_or_tell_debugger("VANTREL-TEST-001");  // the folder secured, the file made
    const fs::path path = program_data.path() / L"Vantrel" / L"agent-service.log";
    fs::remove(path);
    fs::create_directory(path);                      // a folder where the file should be: it cannot be opened
    log.write_or_tell_debugger("VANTREL-TEST-002");  // returns; the line is lost
    fs::remove(path);

    log.write_or_tell_debugger("VANTREL-TEST-003");
    const std::string content = read_file(path);
    EXPECT_NE(content.find("[AgentService] VANTREL-TEST-003\n"), std::string::npos);
    EXPECT_EQ(content.find("VANTREL-TEST-002"), std::string::npos);
}

std::string failure_of(AgentLog& log, std::string_view message) {
    try {
        log.write(message);
    } catch (const std::exception& error) {
        return error.what();
    }
    return "nothing thrown";
}

TEST(AgentLogTest, WritesIntoTheFolderItSecured) {
    const testing::TemporaryFolder program_data;
    AgentLog log(program_data.path());
    log.write("VANTREL-TEST-004");
    EXPECT_NE(
        read_file(program_data.path() / L"Vantrel" / L"agent-service.log").find("[AgentService] VANTREL-TEST-004\n"),
        std::string::npos);
}

// In process mode nobody has secured ProgramData\Vantrel: a user who made it a link would
// have the agent write, rotate and delete log files wherever the link leads.
TEST(AgentLogTest, FolderThatIsALinkGetsNoLineAndNoRotation) {
    const testing::TemporaryFolder root;
    const fs::path elsewhere = root.path() / L"elsewhere";
    fs::create_directories(elsewhere);
    // A full log there: a line through the link would rotate it away first.
    std::ofstream(elsewhere / L"agent-service.log", std::ios::binary) << std::string(524288, 'x');
    fs::create_directories(root.path() / L"ProgramData");
    testing::make_link(root.path() / L"ProgramData" / L"Vantrel", elsewhere);

    AgentLog log(root.path() / L"ProgramData");
    EXPECT_EQ(failure_of(log, "VANTREL-TEST-005"), "The Agent service folder is a link");
    EXPECT_EQ(failure_of(log, "VANTREL-TEST-005"), "The Agent service folder is a link");  // and again each time
    EXPECT_EQ(fs::file_size(elsewhere / L"agent-service.log"), 524288u);
    EXPECT_FALSE(fs::exists(elsewhere / L"agent-service.log.1"));
    testing::remove_link(root.path() / L"ProgramData" / L"Vantrel");
}

TEST(AgentLogTest, SecondNameOfAFileElsewhereIsNotWrittenThrough) {
    const testing::TemporaryFolder root;
    const fs::path folder = root.path() / L"Vantrel";
    fs::create_directories(folder);  // made by a user, before any agent
    std::ofstream(root.path() / L"victim.txt", std::ios::binary) << "victim";
    ASSERT_TRUE(
        CreateHardLinkW((folder / L"agent-service.log").c_str(), (root.path() / L"victim.txt").c_str(), nullptr));

    AgentLog log(root.path());
    log.write("VANTREL-TEST-006");
    EXPECT_EQ(read_file(root.path() / L"victim.txt"), "victim");
    EXPECT_NE(read_file(folder / L"agent-service.log").find("[AgentService] VANTREL-TEST-006\n"), std::string::npos);
}

}  // namespace
}  // namespace vantrel
