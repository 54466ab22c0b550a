#include "agent/policy/policy_image_path.h"

#include <gtest/gtest.h>

namespace vantrel {
namespace {

TEST(PolicyImagePathTest, AcceptsOnlyPathsOnADriveLetter) {
    struct Case {
        std::wstring_view path;
        bool accepted;
    };
    const Case cases[] = {
        {L"c:\\windows\\notepad.exe", true},
        {L"Z:/tools/app.exe", true},
        {L"c:\\", true},
        {L"\\\\server\\share\\app.exe", false},
        {L"//server/share/app.exe", false},
        {L"\\\\?\\UNC\\server\\share\\app.exe", false},
        {L"\\\\?\\c:\\app.exe", false},
        {L"\\\\.\\c:\\app.exe", false},
        {L"\\??\\c:\\app.exe", false},
        {L"\\windows\\app.exe", false},
        {L"c:app.exe", false},
        {L"app.exe", false},
        {L"1:\\app.exe", false},
        {L"c:", false},
        {L"c:\\temp\\nul", false},
        {L"C:/temp/Com1.exe", false},
        {L"c:\\temp\\lpt\u00B9", false},
        {L"c:\\temp\\con  .txt", false},
        {L"c:\\temp\\aux:stream", false},
        {L"c:\\CONOUT$", false},
        {L"c:\\nul\\app.exe", true},
        {L"c:\\temp\\null.exe", true},
        {L"c:\\temp\\com10.exe", true},
        {L"c:\\temp\\console.exe", true},
        {L"", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(is_local_drive_path(c.path), c.accepted) << std::wstring(c.path);
    }
}

}  // namespace
}  // namespace vantrel
