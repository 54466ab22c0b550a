#include "agent/host/protocol_records.h"

#include <optional>
#include <string>

#include <gtest/gtest.h>

namespace vantrel {
namespace {

TEST(ProtocolRecordsTest, ApplicationKeyIsWrappedAndEscaped) {
    std::string out;
    write_application_key(out, L"file:c:\\program files\\app\u00e9.exe");
    EXPECT_EQ(out, "{\"value\":\"file:c:\\\\program files\\\\app\xc3\xa9.exe\"}");
}

TEST(ProtocolRecordsTest, OptionalTextIsNullOnlyWhenAbsent) {
    std::string out;
    write_optional_text(out, std::nullopt);
    out += ',';
    write_optional_text(out, std::wstring());
    out += ',';
    write_optional_text(out, L"NT AUTHORITY\\SYSTEM");
    EXPECT_EQ(out, R"(null,"","NT AUTHORITY\\SYSTEM")");
}

TEST(ProtocolRecordsTest, ProcessWritesNullsZerosAndItsDerivedApplicationKey) {
    const IdentityField denied = IdentityField::failed(IdentityStatus::access_denied);
    const IdentityField not_read = IdentityField::failed(IdentityStatus::other);
    const struct {
        const char* name;
        ProcessIdentity process;
        std::string json;
    } cases[] = {
        {"packaged, everything read",
         {1234, 800, IdentityStatus::ok, ProcessKey{1234, 133000000000000000}, IdentityStatus::ok,
          ProcessKey{800, 132999999999999999},
          IdentityField::read(L"C:\\Program Files\\WindowsApps\\Chat_1.0.0.0_x64__8wekyb3d8bbwe\\Chat.exe"),
          IdentityField::read(L"DESKTOP-7\\Zo\u00eb"), not_read,
          IdentityField::read(L"Chat_1.0.0.0_x64__8wekyb3d8bbwe"), IdentityField::read(L"Chat_8wekyb3d8bbwe"),
          133000000100000000},
         R"({"processId":1234,"parentProcessId":800,"creationTime100ns":133000000000000000,)"
         R"("parent":{"processId":800,"creationTime100ns":132999999999999999},)"
         R"("application":{"value":"package:Chat_8wekyb3d8bbwe"},)"
         R"("imagePath":"C:\\Program Files\\WindowsApps\\Chat_1.0.0.0_x64__8wekyb3d8bbwe\\Chat.exe",)"
         "\"userName\":\"DESKTOP-7\\\\Zo\xc3\xab\","
         R"("packageFullName":"Chat_1.0.0.0_x64__8wekyb3d8bbwe","packageFamilyName":"Chat_8wekyb3d8bbwe",)"
         R"("identityStatus":0,"parentStatus":0,"observedExitUtc100ns":133000000100000000})"},
        {"start read, image path denied",
         {5000, 4, IdentityStatus::ok, ProcessKey{5000, 5}, IdentityStatus::not_found, std::nullopt, denied, denied,
          not_read, not_read, not_read, std::nullopt},
         R"({"processId":5000,"parentProcessId":4,"creationTime100ns":5,"parent":null,)"
         R"("application":{"value":"process:5000:5"},"imagePath":null,"userName":null,"packageFullName":null,)"
         R"("packageFamilyName":null,"identityStatus":1,"parentStatus":2,"observedExitUtc100ns":null})"},
        {"nothing read",
         {6000, 0, IdentityStatus::not_found, std::nullopt, IdentityStatus::other, std::nullopt, not_read, not_read,
          not_read, not_read, not_read, std::nullopt},
         R"({"processId":6000,"parentProcessId":0,"creationTime100ns":0,"parent":null,)"
         R"("application":{"value":"unknown-process:6000"},"imagePath":null,"userName":null,"packageFullName":null,)"
         R"("packageFamilyName":null,"identityStatus":3,"parentStatus":3,"observedExitUtc100ns":null})"},
        {"image path gives a file key",
         {7000, 0, IdentityStatus::ok, ProcessKey{7000, 9}, IdentityStatus::other, std::nullopt,
          IdentityField::read(L"C:\\Vantrel Missing Folder\\Tool.EXE"), not_read, not_read, not_read, not_read,
          std::nullopt},
         R"({"processId":7000,"parentProcessId":0,"creationTime100ns":9,"parent":null,)"
         R"("application":{"value":"file:c:\\vantrel missing folder\\tool.exe"},)"
         R"("imagePath":"C:\\Vantrel Missing Folder\\Tool.EXE","userName":null,"packageFullName":null,)"
         R"("packageFamilyName":null,"identityStatus":0,"parentStatus":3,"observedExitUtc100ns":null})"},
    };
    for (const auto& test : cases) {
        std::string out;
        write_process(out, test.process);
        EXPECT_EQ(out, test.json) << test.name;
    }
}

}  // namespace
}  // namespace vantrel
