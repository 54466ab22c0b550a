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

}  // namespace
}  // namespace vantrel
