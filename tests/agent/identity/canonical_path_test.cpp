// Resolving paths through the file system without ever leaving the local drives: every
// link's target is looked at before the link is followed.
#include "agent/identity/canonical_path.h"

#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <windows.h>

#include "agent/identity/lexical_path.h"
#include "support/agent/file_links.h"
#include "support/temporary_folder.h"

namespace vantrel {
namespace {

namespace fs = std::filesystem;

// A file system staged as a table: local drives, links by path, and the entries that
// exist. Records every path asked about, so a test sees that nothing past a refused link
// was touched. Names compare with ASCII case folded, as on Windows.
class StagedProbe final : public PathProbe {
public:
    bool is_local_root(const std::wstring& root) override {
        asked.push_back(root);
        return local_roots.contains(lower_ascii_letters(root));
    }

    PathEntry inspect(const std::wstring& path) override {
        asked.push_back(path);
        const std::wstring key = lower_ascii_letters(path);
        if (const auto link = links.find(key); link != links.end()) {
            return link->second;
        }
        return existing.contains(key) ? PathEntry::of(PathEntry::Kind::plain) : PathEntry{};
    }

    std::optional<std::wstring> final_path(const std::wstring& path) override {
        asked.push_back(path);
        if (unreadable) {
            return std::nullopt;
        }
        const auto spelled = stored_spelling.find(lower_ascii_letters(path));
        return spelled != stored_spelling.end() ? spelled->second : path;
    }

    std::set<std::wstring> local_roots{L"c:\\", L"d:\\", L"\\\\?\\volume{5}\\"};
    std::map<std::wstring, PathEntry> links;
    std::set<std::wstring> existing;
    std::map<std::wstring, std::wstring> stored_spelling;
    bool unreadable = false;
    std::vector<std::wstring> asked;
};

PathEntry link_to(std::wstring target, bool relative = false) {
    return {PathEntry::Kind::link, std::move(target), relative};
}

bool asked_about_anything_under(const StagedProbe& probe, std::wstring_view prefix) {
    for (const std::wstring& path : probe.asked) {
        if (lower_ascii_letters(path).starts_with(prefix)) {
            return true;
        }
    }
    return false;
}

TEST(ResolveLocalPathTest, FollowsLinksOnTheLocalDrivesAndKeepsMissingElements) {
    const struct {
        const char* name;
        PathEntry link;  // at c:\apps\link
        std::wstring expected;
    } cases[] = {
        {"junction to another drive", link_to(L"\\??\\D:\\Tools"), L"D:\\Tools\\sub\\app.exe"},
        {"symbolic link, relative", link_to(L"..\\..\\d-tools", true), L"C:\\d-tools\\sub\\app.exe"},
        {"symbolic link to the drive's root", link_to(L"\\tools", true), L"C:\\tools\\sub\\app.exe"},
        {"junction to a volume", link_to(L"\\??\\Volume{5}\\tools"), L"\\\\?\\Volume{5}\\tools\\sub\\app.exe"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        StagedProbe probe;
        probe.existing = {L"c:\\apps", L"d:\\tools", L"c:\\d-tools", L"c:\\tools", L"\\\\?\\volume{5}\\tools"};
        probe.links[L"c:\\apps\\link"] = c.link;
        const ResolvedPath resolved = resolve_local_path(L"C:/Apps/link/./sub/../sub/app.exe", probe);
        EXPECT_EQ(resolved.reach, PathReach::resolved);
        EXPECT_EQ(resolved.path, c.expected);
    }
}

TEST(ResolveLocalPathTest, ExistingPartTakesItsFinalSpelling) {
    StagedProbe probe;
    probe.existing = {L"c:\\progra~1", L"c:\\progra~1\\tool"};
    probe.stored_spelling[L"c:\\progra~1\\tool"] = L"C:\\Program Files\\Tool";
    const ResolvedPath resolved = resolve_local_path(L"C:\\PROGRA~1\\tool\\Missing\\tool.exe", probe);
    EXPECT_EQ(resolved.reach, PathReach::resolved);
    EXPECT_EQ(resolved.path, L"C:\\Program Files\\Tool\\Missing\\tool.exe");
}

// The fault: a local link to a share made the agent's account authenticate to the share,
// because the path was opened, following the link, before its drive was checked.
TEST(ResolveLocalPathTest, NeverTouchesWhatLiesOffTheLocalDrives) {
    const struct {
        const char* name;
        std::wstring path;
        std::optional<PathEntry> link;  // at c:\apps\link
    } cases[] = {
        {"link to a share", L"c:\\apps\\link\\tool.exe", link_to(L"\\??\\UNC\\server\\share")},
        {"link to a network drive", L"c:\\apps\\link\\tool.exe", link_to(L"\\??\\Z:\\tools")},
        {"link to a device", L"c:\\apps\\link\\tool.exe", link_to(L"\\Device\\Mup\\server\\share")},
        {"link whose target cannot be read", L"c:\\apps\\link\\tool.exe", PathEntry::of(PathEntry::Kind::unknown_link)},
        {"link loop", L"c:\\apps\\link\\tool.exe", link_to(L"\\??\\C:\\apps\\link")},
        {"share", L"\\\\server\\share\\tool.exe", std::nullopt},
        {"network drive", L"Z:\\tools\\tool.exe", std::nullopt},
        {"extended-length share", L"\\\\?\\UNC\\server\\share\\tool.exe", std::nullopt},
        {"relative", L"tools\\tool.exe", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        StagedProbe probe;
        probe.existing = {L"c:\\apps"};
        if (c.link) {
            probe.links[L"c:\\apps\\link"] = *c.link;
        }
        const ResolvedPath resolved = resolve_local_path(c.path, probe);
        EXPECT_EQ(resolved.reach, PathReach::off_local_drives);
        EXPECT_EQ(resolved.path, lexically_normal_path(c.path));
        EXPECT_FALSE(asked_about_anything_under(probe, L"\\\\server"));
        EXPECT_FALSE(asked_about_anything_under(probe, L"\\\\?\\unc"));
        EXPECT_FALSE(asked_about_anything_under(probe, L"z:\\tools"));
        EXPECT_FALSE(asked_about_anything_under(probe, L"c:\\apps\\link\\"));
    }
}

TEST(ResolveLocalPathTest, UnreadableFinalPathKeepsTheLexicalForm) {
    StagedProbe probe;
    probe.existing = {L"c:\\apps"};
    probe.unreadable = true;
    const ResolvedPath resolved = resolve_local_path(L"c:\\apps\\.\\tool.exe", probe);
    EXPECT_EQ(resolved.reach, PathReach::unreadable);
    EXPECT_EQ(resolved.path, L"c:\\apps\\tool.exe");
}

// REPARSE_DATA_BUFFER of a junction or symbolic link with `target` as its substitute name
// and an empty print name.
std::vector<std::byte> reparse_data(DWORD tag, const std::wstring& target, DWORD flags = 0) {
    const bool symbolic = tag == IO_REPARSE_TAG_SYMLINK;
    const std::size_t names = symbolic ? 20 : 16;
    const auto target_bytes = static_cast<WORD>(target.size() * sizeof(wchar_t));
    std::vector<std::byte> data(names + target_bytes + 2 * sizeof(wchar_t));
    const auto data_length = static_cast<WORD>(data.size() - 8);
    const WORD name_words[4] = {0, target_bytes, static_cast<WORD>(target_bytes + sizeof(wchar_t)), 0};
    std::memcpy(data.data(), &tag, sizeof(tag));
    std::memcpy(data.data() + 4, &data_length, sizeof(data_length));
    std::memcpy(data.data() + 8, name_words, sizeof(name_words));
    if (symbolic) {
        std::memcpy(data.data() + 16, &flags, sizeof(flags));
    }
    std::memcpy(data.data() + names, target.data(), target_bytes);
    return data;
}

TEST(LinkFromReparseDataTest, ReadsJunctionsAndSymbolicLinksOnly) {
    const std::vector<std::byte> junction = reparse_data(IO_REPARSE_TAG_MOUNT_POINT, L"\\??\\D:\\Tools");
    const PathEntry from_junction = link_from_reparse_data(junction.data(), junction.size());
    EXPECT_EQ(from_junction.kind, PathEntry::Kind::link);
    EXPECT_EQ(from_junction.target, L"\\??\\D:\\Tools");
    EXPECT_FALSE(from_junction.relative);

    const std::vector<std::byte> relative = reparse_data(IO_REPARSE_TAG_SYMLINK, L"..\\tools", 1);
    const PathEntry from_relative = link_from_reparse_data(relative.data(), relative.size());
    EXPECT_EQ(from_relative.kind, PathEntry::Kind::link);
    EXPECT_EQ(from_relative.target, L"..\\tools");
    EXPECT_TRUE(from_relative.relative);

    const std::vector<std::byte> share = reparse_data(IO_REPARSE_TAG_SYMLINK, L"\\??\\UNC\\server\\share");
    EXPECT_EQ(link_from_reparse_data(share.data(), share.size()).target, L"\\??\\UNC\\server\\share");

    // Another kind of link, and data cut short, cannot be followed; a deduplicated file is no link.
    const std::vector<std::byte> other_link = reparse_data(0xA0000019, L"\\??\\C:\\x");
    EXPECT_EQ(link_from_reparse_data(other_link.data(), other_link.size()).kind, PathEntry::Kind::unknown_link);
    EXPECT_EQ(link_from_reparse_data(junction.data(), junction.size() - 6).kind, PathEntry::Kind::unknown_link);
    EXPECT_EQ(link_from_reparse_data(junction.data(), 2).kind, PathEntry::Kind::unknown_link);
    const std::vector<std::byte> deduplicated = reparse_data(0x80000013, L"");
    EXPECT_EQ(link_from_reparse_data(deduplicated.data(), deduplicated.size()).kind, PathEntry::Kind::plain);
}

TEST(ResolveLocalPathTest, FileSystemResolvesPlainPathsAndLooksAtFolderLinksFirst) {
    const testing::TemporaryFolder folder;
    fs::create_directories(folder.path() / L"Mixed Case");
    std::ofstream(folder.path() / L"Mixed Case" / L"Tool.exe") << "MZ";
    const ResolvedPath base = resolve_local_path(folder.path().wstring());
    ASSERT_EQ(base.reach, PathReach::resolved);

    const ResolvedPath plain = resolve_local_path(folder.path().wstring() + L"\\MIXED CASE\\tool.EXE");
    EXPECT_EQ(plain.reach, PathReach::resolved);
    EXPECT_EQ(plain.path, base.path + L"\\Mixed Case\\Tool.exe");

    testing::make_link(folder.path() / L"link", folder.path() / L"Mixed Case");
    const ResolvedPath linked = resolve_local_path((folder.path() / L"link" / L"Tool.exe").wstring());
    if (testing::running_under_wine()) {
        // Wine keeps no link targets to look at: the link is not followed at all.
        EXPECT_EQ(linked.reach, PathReach::off_local_drives);
    } else {
        EXPECT_EQ(linked.reach, PathReach::resolved);
        EXPECT_EQ(linked.path, base.path + L"\\Mixed Case\\Tool.exe");
    }
    testing::remove_link(folder.path() / L"link");
}

}  // namespace
}  // namespace vantrel
