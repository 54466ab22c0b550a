#include "agent/identity/file_logger.h"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>

#include <gtest/gtest.h>

#include "support/temporary_folder.h"

namespace vantrel {
namespace {

namespace fs = std::filesystem;

// Every line the tests write has this fixed size besides its message.
constexpr std::size_t line_overhead = sizeof("2024-03-05T07:08:09.045Z [ERROR] [T] \n") - 1;

std::string read_file(const fs::path& path) {
    std::ifstream stream(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(stream), {});
}

void write_file(const fs::path& path, const std::string& content) {
    std::ofstream(path, std::ios::binary) << content;
}

std::string message_for_line_of(std::size_t line_bytes) {
    return std::string(line_bytes - line_overhead, 'm');
}

SYSTEMTIME example_time() {
    SYSTEMTIME time{};
    time.wYear = 2024;
    time.wMonth = 3;
    time.wDay = 5;
    time.wHour = 7;
    time.wMinute = 8;
    time.wSecond = 9;
    time.wMilliseconds = 45;
    return time;
}

TEST(FileLoggerFormatTest, FormatsTheDocumentedExample) {
    EXPECT_EQ(format_log_line(example_time(), LogLevel::error, "AgentService", "VANTREL-SVC-002"),
              "2024-03-05T07:08:09.045Z [ERROR] [AgentService] VANTREL-SVC-002\n");
}

TEST(FileLoggerFormatTest, NamesEveryLevel) {
    const std::pair<int, const char*> cases[] = {{0, "DEBUG"}, {1, "INFO"},    {2, "WARN"},
                                                 {3, "ERROR"}, {7, "UNKNOWN"}, {-1, "UNKNOWN"}};
    for (const auto& [value, name] : cases) {
        EXPECT_EQ(log_level_name(static_cast<LogLevel>(value)), name) << value;
    }
}

TEST(FileLoggerFormatTest, ReplacesCarriageReturnAndLineFeedBySpaces) {
    const std::string line = format_log_line(example_time(), LogLevel::info, "C", "a\r\nb");
    EXPECT_EQ(line, "2024-03-05T07:08:09.045Z [INFO] [C] a  b\n");
}

TEST(FileLoggerFormatTest, CutsMessageToItsFirst16384Bytes) {
    const std::string message = std::string(16384, 'x') + std::string(20000 - 16384, 'y');
    const std::string line = format_log_line(example_time(), LogLevel::warn, "C", message);
    const std::string prefix = "2024-03-05T07:08:09.045Z [WARN] [C] ";
    EXPECT_EQ(line, prefix + std::string(16384, 'x') + "\n");
}

TEST(FileLoggerTest, RefusesEmptyComponentOrZeroSize) {
    testing::TemporaryFolder folder;
    const std::wstring path = (folder.path() / L"log.txt").wstring();
    EXPECT_THROW(
        {
            try {
                FileLogger(path, "", 100, 2);
            } catch (const std::invalid_argument& error) {
                EXPECT_STREQ(error.what(), "Log component and maximum size must be non-empty");
                throw;
            }
        },
        std::invalid_argument);
    EXPECT_THROW(FileLogger(path, "C", 0, 2), std::invalid_argument);
    EXPECT_NO_THROW(FileLogger(path, "C", 100, 0));
}

TEST(FileLoggerTest, ConstructorCreatesFolderAndFirstWriteCreatesFile) {
    testing::TemporaryFolder folder;
    const fs::path path = folder.path() / L"a" / L"b" / L"log.txt";
    FileLogger logger(path.wstring(), "T", 1000, 2);
    EXPECT_TRUE(fs::is_directory(path.parent_path()));
    EXPECT_FALSE(fs::exists(path));

    logger.write(LogLevel::error, "first");
    logger.write(LogLevel::debug, "second");
    const std::string content = read_file(path);
    ASSERT_EQ(content.size(), 2 * line_overhead + 5 + 6);
    EXPECT_EQ(content.substr(line_overhead - 15, 20), "Z [ERROR] [T] first\n");
    EXPECT_EQ(content.substr(content.size() - 21), "Z [DEBUG] [T] second\n");
}

TEST(FileLoggerTest, LineThatWouldPassTheLimitRotatesFirst) {
    testing::TemporaryFolder folder;
    const fs::path path = folder.path() / L"log.txt";
    write_file(path, std::string(60, 'c'));
    write_file(path.wstring() + L".1", "one");
    write_file(path.wstring() + L".2", "two");
    FileLogger logger(path.wstring(), "T", 100, 2);

    logger.write(LogLevel::error, message_for_line_of(50));

    EXPECT_EQ(read_file(path.wstring() + L".1"), std::string(60, 'c'));
    EXPECT_EQ(read_file(path.wstring() + L".2"), "one");
    EXPECT_FALSE(fs::exists(path.wstring() + L".3"));
    EXPECT_EQ(read_file(path).size(), 50u);
}

TEST(FileLoggerTest, LineThatReachesTheLimitExactlyIsAppended) {
    testing::TemporaryFolder folder;
    const fs::path path = folder.path() / L"log.txt";
    write_file(path, std::string(60, 'c'));
    FileLogger logger(path.wstring(), "T", 100, 2);

    logger.write(LogLevel::error, message_for_line_of(40));

    EXPECT_EQ(read_file(path).size(), 100u);
    EXPECT_FALSE(fs::exists(path.wstring() + L".1"));
}

TEST(FileLoggerTest, WithoutRotatedFilesTheLogIsDeletedInstead) {
    testing::TemporaryFolder folder;
    const fs::path path = folder.path() / L"log.txt";
    write_file(path, std::string(60, 'c'));
    FileLogger logger(path.wstring(), "T", 100, 0);

    logger.write(LogLevel::error, message_for_line_of(50));

    EXPECT_EQ(read_file(path).size(), 50u);
    EXPECT_FALSE(fs::exists(path.wstring() + L".1"));
}

TEST(FileLoggerTest, LineLongerThanTheLimitIsWrittenWholeIntoAFreshFile) {
    testing::TemporaryFolder folder;
    const fs::path path = folder.path() / L"log.txt";
    write_file(path, "old\n");
    FileLogger logger(path.wstring(), "T", 100, 2);

    logger.write(LogLevel::error, message_for_line_of(300));

    EXPECT_EQ(read_file(path).size(), 300u);
    EXPECT_EQ(read_file(path.wstring() + L".1"), "old\n");
}

TEST(FileLoggerTest, UnopenablePathThrows) {
    testing::TemporaryFolder folder;
    const fs::path path = folder.path() / L"log.txt";
    fs::create_directories(path);  // a folder where the file should be
    FileLogger logger(path.wstring(), "T", 100, 2);
    try {
        logger.write(LogLevel::error, "x");
        FAIL() << "expected an error";
    } catch (const std::runtime_error& error) {
        EXPECT_STREQ(error.what(), "Unable to open log file");
    }
}

}  // namespace
}  // namespace vantrel
