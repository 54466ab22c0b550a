#include "agent/identity/application_descriptor.h"

#include <gtest/gtest.h>

namespace vantrel {
namespace {

TEST(DisplayNameForKeyTest, StemOfThePathElseANameFromTheKey) {
    struct Case {
        const wchar_t* key;
        const wchar_t* path;
        const wchar_t* expected;
    };
    const Case cases[] = {
        {L"file:c:\\apps\\editor.exe", L"C:\\Apps\\Editor.exe", L"Editor"},
        {L"file:x", L"C:/Apps/archive.tar.gz", L"archive.tar"},
        {L"file:x", L"C:\\Apps\\tool.exe:stream", L"tool"},
        {L"file:x", L"C:\\Apps\\.hidden", L".hidden"},
        {L"file:x", L"C:\\Apps\\..", L".."},
        {L"file:x", L"C:tool.exe", L"tool"},
        {L"file:x", L"noextension", L"noextension"},
        // A path without a stem falls back on the key.
        {L"package:Contoso.Editor_1.0.0.0_x64__8wekyb3d8bbwe", L"C:\\Apps\\", L"Contoso.Editor"},
        {L"package:Contoso.Editor_8wekyb3d8bbwe", L"", L"Contoso.Editor"},
        {L"package:NoUnderscore", L"", L"NoUnderscore"},
        {L"service:Dnscache", L"", L"Dnscache"},
        {L"system:unowned-network", L"", L"Windows \u7f51\u7edc\u6d3b\u52a8"},
        {L"system:kernel", L"", L"Windows \u7cfb\u7edf"},
        {L"system:other", L"", L""},
        {L"file:c:\\gone.exe", L"", L""},
        {L"unknown-process:12", L"", L""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "key " << c.key << ", path " << c.path);
        ApplicationDescriptor descriptor;
        descriptor.key = c.key;
        EXPECT_EQ(display_name_for_key(descriptor, c.path), c.expected);
    }
}

}  // namespace
}  // namespace vantrel
