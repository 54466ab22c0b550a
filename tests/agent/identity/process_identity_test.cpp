#include "agent/identity/process_identity.h"

#include <algorithm>
#include <cwchar>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "agent/identity/process_identity_query.h"
#include "base/own_executable.h"
#include "child_process.h"
#include "compat/win32_compat.h"

namespace vantrel {
namespace {

constexpr auto ok = IdentityStatus::ok;
constexpr auto access_denied = IdentityStatus::access_denied;
constexpr auto not_found = IdentityStatus::not_found;
constexpr auto other = IdentityStatus::other;

TEST(IdentityStatusTest, MapsWin32Errors) {
    const std::pair<std::uint32_t, IdentityStatus> cases[] = {
        {5, access_denied}, {87, not_found}, {1168, not_found}, {0, other}, {2, other}, {15700, other},
    };
    for (const auto& [error, status] : cases) {
        EXPECT_EQ(identity_status_for_error(error), status) << error;
    }
}

ProcessIdentity listed(std::uint32_t pid, std::uint32_t parent_pid, std::optional<std::uint64_t> start) {
    ProcessIdentity identity;
    identity.pid = pid;
    identity.parent_pid = parent_pid;
    if (start) {
        identity.start_status = ok;
        identity.key = ProcessKey{pid, *start};
    }
    return identity;
}

TEST(ResolveSnapshotParentsTest, ResolvesParentsWithinTheList) {
    struct Case {
        const char* name;
        ProcessIdentity child;
        IdentityStatus status;
        std::optional<ProcessKey> parent;
    };
    const std::vector<ProcessIdentity> others = {
        listed(10, 0, 100),           // an older parent
        listed(20, 0, 500),           // a process started after the children below
        listed(30, 0, std::nullopt),  // a parent whose creation time could not be read
        listed(40, 0, 100),           // the first instance of a repeated id wins
        listed(40, 0, 900),
    };
    const Case cases[] = {
        {"no parent id", listed(1, 0, 300), other, std::nullopt},
        {"parent ended", listed(1, 99, 300), not_found, std::nullopt},
        {"older parent", listed(1, 10, 300), ok, ProcessKey{10, 100}},
        {"parent started at the same time", listed(1, 10, 100), ok, ProcessKey{10, 100}},
        {"id reused by a newer process", listed(1, 20, 300), not_found, std::nullopt},
        {"child without key", listed(1, 20, std::nullopt), ok, ProcessKey{20, 500}},
        {"parent without key", listed(1, 30, 300), not_found, std::nullopt},
        {"repeated parent id", listed(1, 40, 300), ok, ProcessKey{40, 100}},
    };
    for (const Case& test : cases) {
        std::vector<ProcessIdentity> identities = others;
        identities.push_back(test.child);
        resolve_snapshot_parents(identities);
        EXPECT_EQ(identities.back().parent_status, test.status) << test.name;
        EXPECT_EQ(identities.back().parent, test.parent) << test.name;
    }
}

// Scripted stand-in for GetPackageFullName: the first call (no buffer) and the second.
struct PackageScript {
    LONG sizing_result;
    UINT32 sizing_length;
    LONG result;
    const wchar_t* name;
};
PackageScript package_script;

LONG WINAPI scripted_package_name(HANDLE, UINT32* length, PWSTR name) {
    if (name == nullptr) {
        *length = package_script.sizing_length;
        return package_script.sizing_result;
    }
    const UINT32 needed = static_cast<UINT32>(std::wcslen(package_script.name)) + 1;
    std::wmemcpy(name, package_script.name, std::min(needed, *length));
    *length = needed;
    return package_script.result;
}

TEST(QueryPackageNameTest, FollowsTheSizingProtocol) {
    struct Case {
        PackageScript script;
        IdentityField expected;
    };
    const std::wstring family = L"Contoso.App_8wekyb3d8bbwe";
    const Case cases[] = {
        {{ERROR_INSUFFICIENT_BUFFER, 26, ERROR_SUCCESS, family.c_str()}, IdentityField::read(family)},
        {{APPMODEL_ERROR_NO_PACKAGE, 0, 0, L""}, IdentityField::failed(other)},
        {{ERROR_ACCESS_DENIED, 0, 0, L""}, IdentityField::failed(access_denied)},
        {{ERROR_INVALID_PARAMETER, 0, 0, L""}, IdentityField::failed(not_found)},
        {{ERROR_NOT_FOUND, 0, 0, L""}, IdentityField::failed(not_found)},
        {{ERROR_INSUFFICIENT_BUFFER, 1, ERROR_SUCCESS, L""}, IdentityField::failed(other)},
        {{ERROR_INSUFFICIENT_BUFFER, 0, ERROR_SUCCESS, L""}, IdentityField::failed(other)},
        {{ERROR_INSUFFICIENT_BUFFER, 26, ERROR_ACCESS_DENIED, family.c_str()}, IdentityField::failed(access_denied)},
        {{ERROR_INSUFFICIENT_BUFFER, 26, ERROR_NOT_FOUND, family.c_str()}, IdentityField::failed(not_found)},
        {{ERROR_INSUFFICIENT_BUFFER, 26, ERROR_GEN_FAILURE, family.c_str()}, IdentityField::failed(other)},
        // The name grew between the two calls: never read past the buffer.
        {{ERROR_INSUFFICIENT_BUFFER, 5, ERROR_SUCCESS, family.c_str()}, IdentityField::read(L"Cont")},
    };
    for (const Case& test : cases) {
        package_script = test.script;
        EXPECT_EQ(query_package_name(GetCurrentProcess(), scripted_package_name), test.expected)
            << test.script.sizing_result << " " << test.script.sizing_length << " " << test.script.result;
    }
}

TEST(QueryPackageNameTest, UnpackagedProcessHasNoPackage) {
    EXPECT_EQ(query_package_name(GetCurrentProcess(), GetPackageFamilyName), IdentityField::failed(other));
}

// Stand-in for QueryFullProcessImageNameW that answers once the buffer holds `image_length` characters.
std::vector<DWORD> image_capacities;
std::size_t image_length;
DWORD image_error;

BOOL WINAPI scripted_image_name(HANDLE, DWORD, LPWSTR name, PDWORD length) {
    image_capacities.push_back(*length);
    if (image_error != ERROR_INSUFFICIENT_BUFFER || *length <= image_length) {
        SetLastError(image_error);
        return FALSE;
    }
    std::wmemset(name, L'x', image_length);
    name[image_length] = L'\0';
    *length = static_cast<DWORD>(image_length);
    return TRUE;
}

TEST(QueryImagePathTest, GrowsTheBufferUpToTheLongestPath) {
    image_capacities.clear();
    image_error = ERROR_INSUFFICIENT_BUFFER;
    image_length = 1500;
    EXPECT_EQ(query_image_path(GetCurrentProcess(), scripted_image_name),
              IdentityField::read(std::wstring(1500, L'x')));
    EXPECT_EQ(image_capacities, (std::vector<DWORD>{512, 1024, 2048}));

    image_capacities.clear();
    image_length = 40000;
    EXPECT_EQ(query_image_path(GetCurrentProcess(), scripted_image_name), IdentityField::failed(other));
    EXPECT_EQ(image_capacities, (std::vector<DWORD>{512, 1024, 2048, 4096, 8192, 16384, 32768}));
}

TEST(QueryImagePathTest, OtherFailuresGiveTheirStatus) {
    image_error = ERROR_ACCESS_DENIED;
    EXPECT_EQ(query_image_path(GetCurrentProcess(), scripted_image_name), IdentityField::failed(access_denied));
}

// Stand-in for GetProcessTimes: its result, error and creation time.
struct ProcessTimesScript {
    BOOL result;
    DWORD error;
    std::uint64_t creation;
};
ProcessTimesScript times_script;

BOOL WINAPI scripted_process_times(HANDLE, LPFILETIME creation, LPFILETIME, LPFILETIME, LPFILETIME) {
    creation->dwLowDateTime = static_cast<DWORD>(times_script.creation);
    creation->dwHighDateTime = static_cast<DWORD>(times_script.creation >> 32);
    SetLastError(times_script.error);
    return times_script.result;
}

TEST(QueryCreationTimeTest, KeepsOnlyTimesAProcessCanHaveStartedAt) {
    struct Case {
        const char* name;
        ProcessTimesScript script;
        CreationTime expected;
    };
    constexpr std::uint64_t now = 133500000000000000;  // 2024-01-20
    const Case cases[] = {
        {"read", {TRUE, 0, now - 600000000}, {ok, now - 600000000}},
        {"started this instant", {TRUE, 0, now}, {ok, now}},
        {"access denied", {FALSE, ERROR_ACCESS_DENIED, 0}, {access_denied, std::nullopt}},
        {"process gone", {FALSE, ERROR_INVALID_PARAMETER, 0}, {not_found, std::nullopt}},
        {"other failure", {FALSE, ERROR_GEN_FAILURE, 0}, {other, std::nullopt}},
        {"zero", {TRUE, 0, 0}, {other, std::nullopt}},
        {"filler of a start never recorded", {TRUE, 0, 0x5555555555555555}, {other, std::nullopt}},
        {"later than now", {TRUE, 0, now + 1}, {other, std::nullopt}},
    };
    for (const Case& test : cases) {
        times_script = test.script;
        EXPECT_EQ(query_creation_time(GetCurrentProcess(), now, scripted_process_times), test.expected) << test.name;
    }
}

TEST(QueryProcessIdentityTest, MissingProcessesAreNotFound) {
    // 0 is the idle process, which cannot be opened; the other id names no process.
    for (const std::uint32_t pid : {0u, 0x7ffffff0u}) {
        ProcessIdentity expected;
        expected.pid = pid;
        expected.start_status = not_found;
        expected.image_path.status = not_found;
        EXPECT_EQ(query_process_identity(pid, 0), expected) << pid;
    }
}

TEST(QueryProcessIdentityTest, ReadsTheChildProcess) {
    testing::ChildProcess child;
    const ProcessIdentity identity = query_process_identity(child.pid(), 0);

    EXPECT_EQ(identity.pid, child.pid());
    EXPECT_EQ(identity.parent_pid, GetCurrentProcessId());  // from the basic information
    EXPECT_EQ(identity.start_status, ok);
    EXPECT_EQ(identity.key, (ProcessKey{child.pid(), child.start_utc_100ns()}));
    EXPECT_EQ(identity.parent_status, other);
    EXPECT_EQ(identity.parent, std::nullopt);
    EXPECT_EQ(identity.image_path, IdentityField::read(testing::ChildProcess::image_path()));
    EXPECT_EQ(identity.user_name, query_process_user(GetCurrentProcess()));
    EXPECT_EQ(identity.command_line, IdentityField::failed(other));
    EXPECT_EQ(identity.package_full_name, IdentityField::failed(other));
    EXPECT_EQ(identity.package_family_name, IdentityField::failed(other));
    EXPECT_EQ(identity.observed_exit_utc_100ns, std::nullopt);
}

TEST(QueryProcessIdentityTest, ParentHintIsTakenAsGiven) {
    testing::ChildProcess child;
    EXPECT_EQ(query_process_identity(child.pid(), 12345).parent_pid, 12345u);
}

TEST(QueryProcessUserTest, NamesDomainAndAccount) {
    wchar_t account[256];
    DWORD length = 256;
    ASSERT_TRUE(GetUserNameW(account, &length));
    const IdentityField user = query_process_user(GetCurrentProcess());
    ASSERT_EQ(user.status, ok);
    EXPECT_TRUE(user.value->ends_with(L"\\" + std::wstring(account))) << *user.value;
}

TEST(TakeProcessSnapshotTest, ListsTheChildWithItsParent) {
    testing::ChildProcess child;
    const std::vector<ProcessIdentity> identities = take_process_snapshot();

    const auto find = [&](std::uint32_t pid) {
        return std::find_if(identities.begin(), identities.end(), [&](const auto& item) { return item.pid == pid; });
    };
    const auto own = find(GetCurrentProcessId());
    const auto found = find(child.pid());
    ASSERT_NE(own, identities.end());
    ASSERT_NE(found, identities.end());
    EXPECT_EQ(own->image_path, IdentityField::read(module_file_path()));
    EXPECT_EQ(found->key, (ProcessKey{child.pid(), child.start_utc_100ns()}));
    EXPECT_EQ(found->image_path, IdentityField::read(testing::ChildProcess::image_path()));
    EXPECT_EQ(found->user_name, query_process_user(GetCurrentProcess()));
    EXPECT_EQ(found->parent_pid, GetCurrentProcessId());
    EXPECT_EQ(found->parent_status, ok);
    EXPECT_EQ(found->parent, own->key);
}

}  // namespace
}  // namespace vantrel
