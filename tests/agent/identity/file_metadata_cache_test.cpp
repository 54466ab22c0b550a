#include "agent/identity/file_metadata_cache.h"

#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "agent/identity/lexical_path.h"
#include "support/temporary_folder.h"

namespace vantrel {
namespace {

// A cache over files of a temporary folder, with a reader that records every read.
class FileMetadataCacheTest : public ::testing::Test {
protected:
    FileMetadataReader reader() {
        return [this](std::wstring_view path) {
            reads_.emplace_back(path);
            FileMetadata metadata;
            metadata.product_name = L"read " + std::to_wstring(reads_.size());
            return metadata;
        };
    }

    std::wstring make_file(const wchar_t* name) {
        const std::filesystem::path path = folder_.path() / name;
        std::ofstream(path) << "MZ";
        return path.wstring();
    }

    static void touch(const std::wstring& path) {
        std::filesystem::last_write_time(path, std::filesystem::last_write_time(path) + std::chrono::hours(1));
    }

    testing::TemporaryFolder folder_;
    std::vector<std::wstring> reads_;
};

TEST_F(FileMetadataCacheTest, RejectsCapacityZero) {
    try {
        FileMetadataCache cache(0, reader());
        FAIL() << "no exception";
    } catch (const std::invalid_argument& error) {
        EXPECT_STREQ(error.what(), "File metadata cache capacity must be positive");
    }
}

TEST_F(FileMetadataCacheTest, UnchangedFileIsReadOnce) {
    const std::wstring tool = make_file(L"tool.exe");
    FileMetadataCache cache(4, reader());
    EXPECT_EQ(cache.get(tool).product_name, L"read 1");
    EXPECT_EQ(cache.get(tool).product_name, L"read 1");
    EXPECT_EQ(reads_, std::vector<std::wstring>{tool});
}

TEST_F(FileMetadataCacheTest, TouchedFileIsReadAgainUnderTheSameKey) {
    const std::wstring tool = make_file(L"tool.exe");
    const std::wstring other = make_file(L"other.exe");
    FileMetadataCache cache(2, reader());
    cache.get(tool);
    cache.get(other);
    touch(tool);
    EXPECT_EQ(cache.get(tool).product_name, L"read 3");
    // The new record replaced the old one: the other file's entry is still there.
    EXPECT_EQ(cache.get(other).product_name, L"read 2");
    EXPECT_EQ(reads_.size(), 3u);
}

TEST_F(FileMetadataCacheTest, WithCapacityOneAlternatingFilesAreReadEveryTime) {
    const std::wstring tool = make_file(L"tool.exe");
    const std::wstring other = make_file(L"other.exe");
    FileMetadataCache cache(1, reader());
    for (int round = 0; round < 2; ++round) {
        cache.get(tool);
        cache.get(other);
    }
    EXPECT_EQ(reads_.size(), 4u);
}

TEST_F(FileMetadataCacheTest, LeastRecentlyUsedEntryGoesFirst) {
    const std::wstring a = make_file(L"a.exe");
    const std::wstring b = make_file(L"b.exe");
    const std::wstring c = make_file(L"c.exe");
    FileMetadataCache cache(2, reader());
    cache.get(a);
    cache.get(b);
    cache.get(a);  // b is now the least recently used
    cache.get(c);
    EXPECT_EQ(cache.get(a).product_name, L"read 1");
    EXPECT_EQ(cache.get(b).product_name, L"read 4");
}

TEST_F(FileMetadataCacheTest, FormsOfOnePathShareOneEntry) {
    std::filesystem::create_directory(folder_.path() / L"Sub");
    const std::wstring tool = make_file(L"Tool.exe");
    FileMetadataCache cache(4, reader());
    cache.get(tool);
    const std::wstring other_form = lower_ascii_letters(folder_.path().wstring()) + L"\\Sub\\..\\.\\TOOL.EXE";
    EXPECT_EQ(cache.get(other_form).product_name, L"read 1");
    EXPECT_EQ(reads_.size(), 1u);
}

TEST_F(FileMetadataCacheTest, FileThatCannotBeExaminedIsReadOnEveryCall) {
    const std::wstring missing = (folder_.path() / L"missing.exe").wstring();
    FileMetadataCache cache(4, reader());
    cache.get(missing);
    cache.get(missing);
    EXPECT_EQ(reads_, (std::vector<std::wstring>{missing, missing}));
}

}  // namespace
}  // namespace vantrel
