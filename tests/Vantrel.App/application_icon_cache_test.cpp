// The icon cache: which paths it opens, when it tries again, its cap, and real icons.
#include "Vantrel.App/application_icon_cache.h"

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Vantrel.App/display_format.h"
#include "base/com_apartment.h"
#include "icon_fixtures.h"
#include "support/fake_wait_clock.h"
#include "support/temporary_folder.h"

namespace vantrel::ui {
namespace {

using namespace std::chrono_literals;
using win32_ui::ui::graphics::Color;

// Records what the cache asked for; answers from its settings.
struct LoaderCalls {
    std::vector<std::wstring> files;
    std::vector<std::wstring> extracted;
    std::vector<std::wstring> typed;
};

class FakeIconLoader final : public IconLoader {
public:
    FakeIconLoader(LoaderCalls& calls, bool& succeed) : calls_(&calls), succeed_(&succeed) {}

    Image load_file(const std::wstring& path) override {
        calls_->files.push_back(path);
        return answer(Color{1, 0, 0});
    }
    Image extract_file_icon(const std::wstring& path) override {
        calls_->extracted.push_back(path);
        return answer(Color{2, 0, 0});
    }
    Image type_icon(const std::wstring& path) override {
        calls_->typed.push_back(path);
        return answer(Color{3, 0, 0});
    }
    Image icon_image(HICON) override { return testing::solid_image(32, {9, 9, 9}); }
    Image network_icon() override { return {}; }

private:
    Image answer(Color color) const { return *succeed_ ? testing::solid_image(32, color) : Image{}; }

    LoaderCalls* calls_;  // not owned
    bool* succeed_;       // not owned
};

const std::wstring icons_folder = L"C:\\Users\\me\\AppData\\Local\\Vantrel\\Cache\\Icons";

struct CacheFixture {
    CacheFixture()
        : cache(nullptr, {icons_folder, L"D:\\Data\\HistoryIcons\\"}, std::make_unique<FakeIconLoader>(calls, succeed),
                clock) {}

    LoaderCalls calls;
    bool succeed = true;
    vantrel::testing::FakeWaitClock clock;
    ApplicationIconCache cache;
};

TEST(IconPathsTest, NetworkAndDevicePaths) {
    for (const wchar_t* path : {L"\\\\server\\share\\app.exe", L"\\\\?\\UNC\\server\\share\\app.exe",
                                L"\\\\.\\PhysicalDrive0", L"//server/share/app.exe", L"\\\\?\\GLOBALROOT\\x.exe"}) {
        EXPECT_TRUE(is_network_or_device_path(path)) << path;
    }
    for (const wchar_t* path : {L"C:\\app.exe", L"\\\\?\\C:\\app.exe", L"app.exe", L"\\app.exe"}) {
        EXPECT_FALSE(is_network_or_device_path(path)) << path;
    }
}

TEST(IconPathsTest, NormalisationFoldsDotsAndSeparators) {
    EXPECT_EQ(normalise_local_path(L"c:/a//b/./c/../d.png"), L"c:\\a\\b\\d.png");
    EXPECT_EQ(normalise_local_path(L"\\\\?\\C:\\a\\b"), L"C:\\a\\b");
    EXPECT_EQ(normalise_local_path(L"C:\\"), L"C:\\");
    EXPECT_EQ(normalise_local_path(L"C:\\..\\a"), std::nullopt);
    EXPECT_EQ(normalise_local_path(L"C:a"), std::nullopt);
    EXPECT_EQ(normalise_local_path(L"\\\\server\\share\\a"), std::nullopt);
}

TEST(IconPathsTest, OnlyPathsInsideTheFoldersCount) {
    const IconFolders folders({icons_folder});
    EXPECT_TRUE(folders.contains(icons_folder + L"\\ab.png"));
    EXPECT_TRUE(folders.contains(L"c:/users/ME/appdata/local/vantrel/cache/icons/sub/ab.png"));
    EXPECT_FALSE(folders.contains(icons_folder));
    EXPECT_FALSE(folders.contains(icons_folder + L"\\..\\..\\secret.png"));
    EXPECT_FALSE(folders.contains(icons_folder + L"2\\ab.png"));
    EXPECT_FALSE(folders.contains(L"\\\\server\\share\\ab.png"));
}

TEST(ApplicationIconCacheTest, DecodesOnlyIconFilesInsideTheAgentsFolders) {
    CacheFixture fixture;
    const Image inside = fixture.cache.icon_for(to_utf8(icons_folder + L"\\ab.png"), "C:\\app.exe");
    EXPECT_EQ(fixture.calls.files.size(), 1u);
    EXPECT_TRUE(fixture.calls.extracted.empty());
    EXPECT_EQ(inside.pixels()[2], 1);

    const Image history = fixture.cache.icon_for("D:\\Data\\HistoryIcons\\cd.png", "");
    EXPECT_EQ(history.pixels()[2], 1);
    EXPECT_EQ(fixture.calls.files.size(), 2u);

    const Image outside = fixture.cache.icon_for("C:\\Windows\\evil.png", "C:\\app.exe");
    EXPECT_EQ(fixture.calls.files.size(), 2u) << "never decoded";
    EXPECT_EQ(fixture.calls.extracted, (std::vector<std::wstring>{L"C:\\app.exe"}));
    EXPECT_EQ(outside.pixels()[2], 2);
}

TEST(ApplicationIconCacheTest, NetworkAndDeviceExecutablesGetTheTypeIconWithoutBeingOpened) {
    CacheFixture fixture;
    fixture.cache.icon_for("", "\\\\server\\share\\tool.exe");
    fixture.cache.icon_for("\\\\server\\share\\icon.png", "\\\\?\\UNC\\server\\share\\tool.exe");
    EXPECT_TRUE(fixture.calls.files.empty());
    EXPECT_TRUE(fixture.calls.extracted.empty());
    EXPECT_EQ(fixture.calls.typed.size(), 2u);
}

TEST(ApplicationIconCacheTest, SamePairSharesOneImage) {
    CacheFixture fixture;
    const Image first = fixture.cache.icon_for("", "C:\\app.exe");
    const Image second = fixture.cache.icon_for("", "C:\\app.exe");
    EXPECT_EQ(first.pixels().data(), second.pixels().data());
    EXPECT_EQ(fixture.calls.extracted.size(), 1u);
}

TEST(ApplicationIconCacheTest, FallbackIsTriedAgainAfterAMinute) {
    CacheFixture fixture;
    fixture.succeed = false;
    const std::string file = to_utf8(icons_folder + L"\\late.png");
    EXPECT_EQ(fixture.cache.icon_for(file, "").pixels().data(), fixture.cache.default_icon().pixels().data());
    fixture.succeed = true;  // the agent writes the file
    fixture.clock.advance(59s);
    EXPECT_EQ(fixture.cache.icon_for(file, "").pixels().data(), fixture.cache.default_icon().pixels().data());
    EXPECT_EQ(fixture.calls.files.size(), 1u);
    fixture.clock.advance(1s);
    EXPECT_EQ(fixture.cache.icon_for(file, "").pixels()[2], 1);
    EXPECT_EQ(fixture.calls.files.size(), 2u);
    fixture.clock.advance(120s);
    fixture.cache.icon_for(file, "");
    EXPECT_EQ(fixture.calls.files.size(), 2u) << "a found icon is kept";
}

TEST(ApplicationIconCacheTest, CapCountsKeysNotAttempts) {
    CacheFixture fixture;
    fixture.succeed = false;
    for (int attempt = 0; attempt < 3; ++attempt) {
        fixture.clock.advance(61s);
        fixture.cache.icon_for("", "C:\\retried.exe");
    }
    fixture.succeed = true;
    for (std::size_t i = 1; i < ApplicationIconCache::max_keys; ++i) {
        fixture.cache.icon_for("", "C:\\app" + std::to_string(i) + ".exe");
    }
    const std::size_t extracted = fixture.calls.extracted.size();
    EXPECT_EQ(fixture.cache.icon_for("", "C:\\one-too-many.exe").pixels().data(),
              fixture.cache.default_icon().pixels().data());
    EXPECT_EQ(fixture.calls.extracted.size(), extracted);
    EXPECT_EQ(fixture.cache.icon_for("", "C:\\app1.exe").pixels()[2], 2) << "known keys still answer";
}

TEST(ApplicationIconCacheTest, MissingNetworkIconBecomesTheDefault) {
    CacheFixture fixture;
    EXPECT_EQ(fixture.cache.network_icon().pixels().data(), fixture.cache.default_icon().pixels().data());
}

TEST(Win32IconLoaderTest, PngInsideTheIconFolderDecodesAndOneOutsideDoesNot) {
    const vantrel::ComApartment com;
    const vantrel::testing::TemporaryFolder root;
    const std::filesystem::path icons = root.path() / L"Icons";
    std::filesystem::create_directories(icons);
    testing::write_png(icons / L"inside.png", 32, {0, 128, 255});
    testing::write_png(root.path() / L"outside.png", 32, {255, 0, 0});
    ApplicationIconCache cache(nullptr, {icons.wstring()});

    const Image inside = cache.icon_for(to_utf8((icons / L"inside.png").wstring()), "");
    ASSERT_TRUE(inside.valid());
    EXPECT_EQ(inside.width(), 32u);
    EXPECT_EQ(inside.pixels()[0], 255);  // blue
    EXPECT_EQ(inside.pixels()[1], 128);
    const Image outside = cache.icon_for(to_utf8((root.path() / L"outside.png").wstring()), "");
    EXPECT_EQ(outside.pixels().data(), cache.default_icon().pixels().data());
    EXPECT_TRUE(cache.default_icon().valid());
}

TEST(Win32IconLoaderTest, PartlyTransparentIconKeepsItsAlpha) {
    const UniqueIcon icon = testing::half_transparent_icon();
    const Image image = icon_to_bitmap(icon.get());
    ASSERT_TRUE(image.valid());
    ASSERT_EQ(image.width(), 32u);
    const auto pixel = [&image](std::size_t x, std::size_t y) { return &image.pixels()[(y * 32 + x) * 4]; };
    EXPECT_EQ(pixel(4, 10)[3], 255);  // opaque red
    EXPECT_EQ(pixel(4, 10)[2], 255);
    EXPECT_EQ(pixel(28, 10)[3], 0);  // the background shows fully
    EXPECT_EQ(pixel(28, 10)[2], 0);
}

}  // namespace
}  // namespace vantrel::ui
