#include "agent/identity/file_icon_cache.h"

#include <fstream>
#include <iterator>
#include <regex>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <windows.h>

#include "agent/identity/application_key.h"
#include "agent/identity/file_stamp.h"
#include "agent/identity/icon_png.h"
#include "png_decoding.h"
#include "support/agent/file_links.h"
#include "support/agent/fixture_programs.h"
#include "support/scoped_environment_variable.h"
#include "support/temporary_folder.h"

namespace vantrel {
namespace {

namespace fs = std::filesystem;

const std::vector<std::uint8_t> fake_png = {0x89, 'P', 'N', 'G'};

std::vector<std::uint8_t> file_bytes(const fs::path& path) {
    std::ifstream file(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

void write_file(const fs::path& path, const std::string& content) {
    std::ofstream(path, std::ios::binary) << content;
}

// The local application-data folder of the test, the cache folder inside it as the
// agent lays it out, an executable to describe and a renderer that counts its drawings.
class FileIconCacheTest : public ::testing::Test {
protected:
    FileIconCacheTest()
        : local_(root_.path() / L"Local"),
          local_app_data_(L"LOCALAPPDATA", local_.wstring()),
          directory_(local_ / L"Vantrel" / L"Cache" / L"Icons"),
          executable_(root_.path() / L"Program.exe") {
        fs::create_directories(local_);
        write_file(executable_, "MZ program");
    }

    IconRenderer renderer() {
        return [this](const fs::path& executable) -> std::optional<std::vector<std::uint8_t>> {
            drawn_.push_back(executable);
            return drawing_fails_ ? std::nullopt : std::optional(fake_png);
        };
    }

    FileIconCache cache(std::uint64_t capacity = 8) { return FileIconCache(directory_, capacity, renderer()); }

    fs::path expected_path(const fs::path& executable) const {
        const FileStamp stamp = read_file_stamp(executable.native());
        return directory_ /
               icon_file_name(normalize_key_path(executable.native()), *stamp.size, *stamp.last_write_time);
    }

    // `count` ".png" files with last-write times one minute apart, oldest first.
    std::vector<fs::path> make_png_files(std::size_t count, const fs::path& folder) const {
        fs::create_directories(folder);
        std::vector<fs::path> files;
        const auto start = fs::file_time_type::clock::now() - std::chrono::hours(24 * 30);
        for (std::size_t i = 0; i < count; ++i) {
            files.push_back(folder / (L"old-" + std::to_wstring(i) + L".png"));
            write_file(files.back(), "old");
            fs::last_write_time(files.back(), start + std::chrono::minutes(i));
        }
        return files;
    }

    static std::size_t png_count(const fs::path& folder) {
        std::size_t count = 0;
        for (const fs::directory_entry& entry : fs::directory_iterator(folder)) {
            count += entry.path().extension() == L".png" ? 1 : 0;
        }
        return count;
    }

    testing::TemporaryFolder root_;
    fs::path local_;
    testing::ScopedEnvironmentVariable local_app_data_;
    fs::path directory_;
    fs::path executable_;
    std::vector<fs::path> drawn_;
    bool drawing_fails_ = false;
};

TEST(IconFileNameTest, HashesTheKeyThenSizeAndXorsTheTime) {
    EXPECT_EQ(icon_file_name(L"abc", 0, 0), L"bc5939ba50b627e7-256-v3.png");
    EXPECT_EQ(icon_file_name(L"abc", 0, 1), L"bc5939ba50b627e6-256-v3.png");
    EXPECT_EQ(icon_file_name(L"abc", 0, -1), L"43a6c645af49d818-256-v3.png");
}

TEST_F(FileIconCacheTest, DefaultDirectoryLiesInTheLocalApplicationData) {
    EXPECT_EQ(FileIconCache::default_directory(), local_ / L"Vantrel" / L"Cache" / L"Icons");
    for (const wchar_t* value : {L"", static_cast<const wchar_t*>(nullptr)}) {
        SetEnvironmentVariableW(L"LOCALAPPDATA", value);
        try {
            FileIconCache::default_directory();
            FAIL() << "no exception";
        } catch (const std::runtime_error& error) {
            EXPECT_STREQ(error.what(), "LOCALAPPDATA is unavailable");
        }
    }
}

TEST_F(FileIconCacheTest, RejectsAnEmptyDirectoryOrCapacityZero) {
    for (const auto& [directory, capacity] : {std::pair{fs::path(), std::uint64_t{8}}, std::pair{directory_, 0ull}}) {
        try {
            FileIconCache(directory, capacity, renderer());
            FAIL() << "no exception";
        } catch (const std::invalid_argument& error) {
            EXPECT_STREQ(error.what(), "Invalid file icon cache configuration");
        }
    }
}

TEST_F(FileIconCacheTest, DrawsOnceAndThenAnswersFromMemory) {
    FileIconCache icons = cache();
    const std::optional<fs::path> first = icons.get(executable_.native());
    ASSERT_TRUE(first.has_value());
    EXPECT_EQ(*first, expected_path(executable_));
    EXPECT_EQ(file_bytes(*first), fake_png);
    EXPECT_FALSE(fs::exists(first->native() + L".tmp"));

    EXPECT_EQ(icons.get(executable_.native()), first);
    EXPECT_EQ(drawn_, std::vector<fs::path>{executable_});
}

TEST_F(FileIconCacheTest, ReusesAFileLeftByAnEarlierRun) {
    const std::optional<fs::path> earlier = cache().get(executable_.native());
    drawn_.clear();
    EXPECT_EQ(cache().get(executable_.native()), earlier);
    EXPECT_TRUE(drawn_.empty());
}

TEST_F(FileIconCacheTest, ChangedExecutableGetsANewFile) {
    FileIconCache icons = cache();
    const std::optional<fs::path> before = icons.get(executable_.native());
    fs::last_write_time(executable_, fs::last_write_time(executable_) + std::chrono::hours(1));
    const std::optional<fs::path> after = icons.get(executable_.native());
    ASSERT_TRUE(after.has_value());
    EXPECT_NE(after, before);
    EXPECT_EQ(*after, expected_path(executable_));
    EXPECT_TRUE(fs::exists(*before));  // left for the trim
    EXPECT_EQ(drawn_.size(), 2u);
}

TEST_F(FileIconCacheTest, ExecutableThatCannotBeExaminedIsTriedAgain) {
    FileIconCache icons = cache();
    const fs::path later = root_.path() / L"Later.exe";
    EXPECT_EQ(icons.get(later.native()), std::nullopt);
    EXPECT_TRUE(drawn_.empty());
    write_file(later, "MZ later");
    EXPECT_EQ(icons.get(later.native()), expected_path(later));
}

TEST_F(FileIconCacheTest, FailedDrawingIsRememberedUntilTheExecutableChanges) {
    FileIconCache icons = cache();
    drawing_fails_ = true;
    EXPECT_EQ(icons.get(executable_.native()), std::nullopt);
    EXPECT_EQ(icons.get(executable_.native()), std::nullopt);
    EXPECT_EQ(drawn_.size(), 1u);
    EXPECT_EQ(png_count(directory_), 0u);
    EXPECT_FALSE(fs::exists(expected_path(executable_).native() + L".tmp"));
}

TEST_F(FileIconCacheTest, LeastRecentlyUsedExecutableLeavesMemory) {
    FileIconCache icons = cache(1);
    const fs::path other = root_.path() / L"Other.exe";
    write_file(other, "MZ other");
    drawing_fails_ = true;  // only memory can then answer without drawing again
    icons.get(executable_.native());
    icons.get(other.native());
    icons.get(executable_.native());
    EXPECT_EQ(drawn_.size(), 3u);
}

TEST_F(FileIconCacheTest, DrawingTrimsTheFolderToThe2048NewestPngFiles) {
    FileIconCache icons = cache();
    const std::vector<fs::path> old = make_png_files(2050, directory_);
    for (const wchar_t* name : {L"keep.tmp", L"keep.PNG", L"keep.txt"}) {
        write_file(directory_ / name, "other");
        fs::last_write_time(directory_ / name, fs::file_time_type::clock::now() - std::chrono::hours(24 * 365));
    }
    ASSERT_TRUE(icons.get(executable_.native()).has_value());

    EXPECT_EQ(png_count(directory_), 2048u);
    for (std::size_t i = 0; i < old.size(); ++i) {
        EXPECT_EQ(fs::exists(old[i]), i >= 3) << i;  // 2051 files: the three oldest go
    }
    for (const wchar_t* name : {L"keep.tmp", L"keep.PNG", L"keep.txt"}) {
        EXPECT_TRUE(fs::exists(directory_ / name)) << fs::path(name).string();
    }
}

TEST_F(FileIconCacheTest, ConstructionTrimsTheFolder) {
    const std::vector<fs::path> old = make_png_files(2049, directory_);
    cache();
    EXPECT_EQ(png_count(directory_), 2048u);
    EXPECT_FALSE(fs::exists(old[0]));
    EXPECT_TRUE(fs::exists(old[1]));
}

TEST_F(FileIconCacheTest, NeverWorksThroughALinkedFolder) {
    for (const wchar_t* linked : {L"Vantrel", L"Vantrel\\Cache", L"Vantrel\\Cache\\Icons"}) {
        SCOPED_TRACE(fs::path(linked).string());
        testing::TemporaryFolder root;
        const fs::path local = root.path() / L"Local";
        const testing::ScopedEnvironmentVariable local_app_data(L"LOCALAPPDATA", local.wstring());
        const fs::path directory = local / L"Vantrel" / L"Cache" / L"Icons";
        // The link leads to a folder that looks like the cache, full of PNG files to trim.
        const fs::path elsewhere = root.path() / L"Elsewhere";
        const fs::path elsewhere_icons = elsewhere / fs::relative(directory, local / linked);
        make_png_files(2049, elsewhere_icons);
        fs::create_directories((local / linked).parent_path());
        testing::make_link(local / linked, elsewhere);

        drawn_.clear();
        FileIconCache icons(directory, 8, renderer());
        EXPECT_EQ(icons.get(executable_.native()), std::nullopt);
        EXPECT_TRUE(drawn_.empty());
        EXPECT_EQ(png_count(elsewhere_icons), 2049u);  // nothing drawn there, nothing trimmed

        // The refusal is not remembered: once the link is gone, the icon comes.
        testing::remove_link(local / linked);
        EXPECT_EQ(icons.get(executable_.native())->parent_path(), directory);
        EXPECT_EQ(png_count(elsewhere_icons), 2049u);
    }
}

TEST_F(FileIconCacheTest, LinksInPlaceOfItsFilesAreNeverWrittenThroughNorDeleted) {
    // Links to folders, since Wine shows links to files as plain files. A link in the
    // final name is replaced where the system lets a file replace it (Wine) and stays
    // otherwise (Windows); one in the temporary name blocks the drawing.
    for (const wchar_t* suffix : {L"", L".tmp"}) {
        SCOPED_TRACE(fs::path(suffix).string());
        testing::TemporaryFolder root;
        const fs::path directory = root.path() / L"Icons";
        const fs::path victim = root.path() / L"Victim";
        make_png_files(1, victim);
        const fs::path final_path = directory / expected_path(executable_).filename();
        const fs::path planted = final_path.native() + suffix;
        fs::create_directories(directory);
        testing::make_link(planted, victim);

        FileIconCache icons(directory, 8, renderer());
        const std::optional<fs::path> icon = icons.get(executable_.native());
        if (*suffix != L'\0') {
            EXPECT_EQ(icon, std::nullopt);
        } else if (icon) {
            EXPECT_EQ(file_bytes(final_path), fake_png);
        }
        EXPECT_EQ(png_count(victim), 1u);
        EXPECT_EQ(file_bytes(victim / L"old-0.png"), std::vector<std::uint8_t>({'o', 'l', 'd'}));
        if (testing::is_link(planted)) {
            testing::remove_link(planted);
        }
    }
}

TEST_F(FileIconCacheTest, DrawsTheFixtureIconAsA256PixelPng) {
    int drawings = 0;
    FileIconCache icons(directory_, 8, [&drawings](const fs::path& executable) {
        ++drawings;
        return render_icon_png(executable);
    });
    const std::wstring program = testing::fixture_program(L"versioned_program.exe");
    const std::optional<fs::path> icon = icons.get(program);
    ASSERT_TRUE(icon.has_value());
    EXPECT_EQ(icon->parent_path(), directory_);
    EXPECT_TRUE(std::regex_match(icon->filename().string(), std::regex("[0-9a-f]{16}-256-v3\\.png")));
    const std::optional<testing::DecodedImage> image = testing::decode_png(file_bytes(*icon));
    ASSERT_TRUE(image.has_value());
    EXPECT_EQ(image->width, 256u);
    EXPECT_EQ(image->height, 256u);

    EXPECT_EQ(icons.get(program), icon);
    EXPECT_EQ(drawings, 1);
}

}  // namespace
}  // namespace vantrel
