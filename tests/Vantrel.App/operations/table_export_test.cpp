// The export file's bytes, the processes page's rows, and a failed export that keeps the old file.
#include "Vantrel.App/operations/table_export.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "agent/host/golden_file.h"
#include "support/temporary_folder.h"

namespace vantrel::ui {
namespace {

TextRow row(std::vector<std::wstring> cells) {
    TextRow text_row;
    text_row.cells = std::move(cells);
    return text_row;
}

std::string read_file(const std::filesystem::path& path) {
    std::ifstream stream(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(stream), {});
}

TEST(TableExportTest, TheTextMatchesTheGoldenFile) {
    const std::vector<std::wstring> titles{L"Name", L"Formula", L"Download"};
    const std::vector<TextRow> rows{
        row({L"a\tb", L"=1+1", L"1.5 KB"}),
        row({L"line\r\nbreak", L"+33 1", L"-"}),
        row({L"\u5FAE\u4FE1", L"@sum", L"x=1"}),
        row({}),
    };
    EXPECT_EQ(build_export_text(titles, rows), testing::read_golden_file("export.tsv"));
}

TEST(TableExportTest, CellsAreMadeSafeAndTitlesAreNot) {
    EXPECT_EQ(export_cell_text(L"a\tb"), L"a b");
    EXPECT_EQ(export_cell_text(L"=HYPERLINK(\"x\")"), L"'=HYPERLINK(\"x\")");
    EXPECT_EQ(export_cell_text(L"-\t"), L"'- ");
    EXPECT_EQ(export_cell_text(L""), L"");
    EXPECT_EQ(build_export_text({L"=a"}, {}), "\xEF\xBB\xBF=a\r\n");
}

TEST(TableExportTest, ProcessRowsExportFiveColumns) {
    client::ProcessTreeRow process;
    process.key = "42:7";
    process.name = "app.exe";
    process.process_id = 42;
    process.user_name = "alice";
    process.bytes_received = 2048;
    process.bytes_sent = 5;
    const std::vector<TextRow> rows = process_export_rows({process});
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].cells, (std::vector<std::wstring>{L"app.exe", L"42", L"alice", L"2.0 KB", L"5 B"}));
}

TEST(TableExportTest, AWrittenFileReplacesTheOldOneWhole) {
    const vantrel::testing::TemporaryFolder folder;
    const std::filesystem::path path = folder.path() / L"export.tsv";
    std::ofstream(path, std::ios::binary) << "an older and much longer export";
    EXPECT_EQ(write_export_file(path.wstring(), "new", L"failed"), L"");
    EXPECT_EQ(read_file(path), "new");
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder.path()), {}), 1);
}

TEST(TableExportTest, AFailedExportKeepsTheOldFileAndLeavesNoTemporaryFile) {
    const vantrel::testing::TemporaryFolder folder;
    const std::filesystem::path old_file = folder.path() / L"kept.tsv";
    std::ofstream(old_file, std::ios::binary) << "old";
    const std::filesystem::path a_folder = folder.path() / L"name-of-a-folder";
    std::filesystem::create_directory(a_folder);

    EXPECT_EQ(write_export_file((folder.path() / L"gone" / L"x.tsv").wstring(), "new", L"failed"), L"failed");
    EXPECT_EQ(write_export_file(a_folder.wstring(), "new", L"failed"), L"failed");
    EXPECT_TRUE(std::filesystem::is_directory(a_folder));
    EXPECT_EQ(read_file(old_file), "old");
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder.path()), {}), 2);
}

TEST(TableExportTest, TheExportOperationWritesItsCopy) {
    const vantrel::testing::TemporaryFolder folder;
    const std::filesystem::path path = folder.path() / L"op.tsv";
    SerialOperation operation = export_operation(path.wstring(), "bytes", L"failed");
    EXPECT_EQ(operation(), L"");
    EXPECT_EQ(read_file(path), "bytes");
}

}  // namespace
}  // namespace vantrel::ui
