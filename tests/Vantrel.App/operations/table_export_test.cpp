// The export file's bytes, the processes page's rows, and a failed export that keeps the old file.
#include "Vantrel.App/operations/table_export.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "Vantrel.App/display_format.h"
#include "Vantrel.App/page_rows.h"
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

// The file a table of `rows` exports, assembled here cell by cell: none of the test's texts
// needs the export's escaping.
std::string expected_export(const std::vector<std::wstring>& titles,
                            const std::vector<std::vector<std::wstring>>& rows) {
    const auto line = [](const std::vector<std::wstring>& cells) {
        std::wstring text;
        for (std::size_t i = 0; i < cells.size(); ++i) {
            text += (i == 0 ? L"" : L"\t") + cells[i];
        }
        return to_utf8(text) + "\r\n";
    };
    std::string file = "\xEF\xBB\xBF" + line(titles);
    for (const std::vector<std::wstring>& cells : rows) {
        file += line(cells);
    }
    return file;
}

// Hiding columns, each in turn, then all but one, then none, keeps every text of every shown
// cell in the rows the table binds and in the exported file.
TEST(TableExportTest, HiddenColumnsKeepTheTextOfEveryShownCell) {
    std::vector<client::ApplicationSummary> applications(3);
    for (std::size_t i = 0; i < applications.size(); ++i) {
        client::ApplicationSummary& summary = applications[i];
        summary.key = "file:c:\\apps\\app" + std::to_string(i) + ".exe";
        summary.display_name = i == 0 ? "Mail" : "An application whose name is longer than any short string";
        summary.display_name += std::to_string(i);
        summary.publisher = "Contoso " + std::to_string(i);
        summary.receive_rate = 1000 + i;
        summary.send_rate = 2000 + i;
        summary.bytes_sent = 3000 + i;
        summary.bytes_received = 4000 + i;
        summary.target_count = 5 + i;
        summary.connection_count = 6 + i;
        summary.foreground_state = static_cast<std::uint8_t>(i);
    }
    std::vector<TextRow> built;
    append_application_rows(built, applications, RowContext{});
    constexpr std::size_t columns = 11;
    std::vector<std::wstring> titles;
    for (std::size_t i = 0; i < columns; ++i) {
        titles.push_back(L"Column " + std::to_wstring(i));
    }

    std::vector<std::vector<bool>> visibilities;
    for (std::size_t hidden = 0; hidden < columns; ++hidden) {
        std::vector<bool> visible(columns, true);
        visible[hidden] = false;
        visibilities.push_back(visible);
    }
    for (std::size_t shown = 0; shown < columns; ++shown) {
        std::vector<bool> visible(columns, false);
        visible[shown] = true;
        visibilities.push_back(visible);
    }
    visibilities.push_back(std::vector<bool>(columns, true));
    visibilities.push_back({});                   // never changed: every column
    visibilities.push_back({true, false, true});  // columns past the choices stay

    for (const std::vector<bool>& visible : visibilities) {
        SCOPED_TRACE(::testing::PrintToString(visible));
        const auto shows = [&visible](std::size_t i) { return i >= visible.size() || visible[i]; };
        std::vector<std::wstring> shown_titles;
        std::vector<std::vector<std::wstring>> expected_cells;
        for (std::size_t i = 0; i < columns; ++i) {
            if (shows(i)) {
                shown_titles.push_back(titles[i]);
            }
        }
        for (const TextRow& row : built) {
            std::vector<std::wstring>& cells = expected_cells.emplace_back();
            for (std::size_t i = 0; i < columns; ++i) {
                if (shows(i)) {
                    cells.push_back(row.cells[i]);
                }
            }
        }
        std::vector<TextRow> rows = built;
        drop_hidden_columns(rows, visible);
        ASSERT_EQ(rows.size(), built.size());
        for (std::size_t r = 0; r < rows.size(); ++r) {
            EXPECT_EQ(rows[r].cells, expected_cells[r]);
            EXPECT_EQ(rows[r].kinds.size(), rows[r].cells.size());
            EXPECT_EQ(rows[r].icon_cell, shows(0));
        }
        EXPECT_EQ(build_export_text(shown_titles, rows), expected_export(shown_titles, expected_cells));
    }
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
