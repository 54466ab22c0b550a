#include "agent/host/protocol_records.h"

#include <map>
#include <optional>
#include <string>
#include <vector>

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

// Names for some remote endpoints; records every endpoint it was asked about.
class FakeRemoteNames : public RemoteNameLookup {
public:
    std::optional<std::wstring> lookup(const Endpoint& remote) override {
        asked.push_back(remote);
        const auto found = names.find(remote);
        return found == names.end() ? std::nullopt : std::optional(found->second);
    }

    std::map<Endpoint, std::wstring> names;
    std::vector<Endpoint> asked;
};

TEST(ProtocolRecordsTest, EndpointWritesItsFamilysBytesAndItsName) {
    Endpoint ipv4_with_stray_bytes = make_ipv4_endpoint({192, 168, 1, 10}, 443);
    ipv4_with_stray_bytes.address[4] = 0xAB;
    ipv4_with_stray_bytes.address[15] = 0xCD;
    const struct {
        const char* name;
        Endpoint endpoint;
        std::optional<std::wstring_view> host_name;
        std::string json;
    } cases[] = {
        {"IPv4 without a name", make_ipv4_endpoint({192, 168, 1, 10}, 443), std::nullopt,
         R"({"family":4,"addressHex":"c0a8010a","scopeId":0,"port":443,"addressName":null})"},
        {"IPv4 bytes past the fourth", ipv4_with_stray_bytes, std::nullopt,
         R"({"family":4,"addressHex":"c0a8010a","scopeId":0,"port":443,"addressName":null})"},
        {"IPv6 with a scope and a name",
         make_ipv6_endpoint({0xfe, 0x80, 0, 0, 0, 0, 0, 0, 0x02, 0x1a, 0x2b, 0xff, 0xfe, 0x3c, 0x4d, 0x5e}, 12, 65535),
         L"printer.local",
         R"({"family":6,"addressHex":"fe80000000000000021a2bfffe3c4d5e","scopeId":12,"port":65535,)"
         R"("addressName":"printer.local"})"},
        {"empty name is not null", make_ipv4_endpoint({10, 0, 0, 1}, 0), L"",
         R"({"family":4,"addressHex":"0a000001","scopeId":0,"port":0,"addressName":""})"},
    };
    for (const auto& test : cases) {
        std::string out;
        write_endpoint(out, test.endpoint, test.host_name);
        EXPECT_EQ(out, test.json) << test.name;
    }
}

NetworkFlow open_flow() {
    NetworkFlow flow;
    flow.id = 7;
    flow.process = {4321, 0};
    flow.application = L"process:4321:unknown-start";
    flow.local = make_ipv4_endpoint({10, 0, 0, 5}, 50123);
    flow.remote = make_ipv4_endpoint({93, 184, 216, 34}, 443);
    flow.startedTicks = -25;
    flow.lastActivityTicks = -1;
    return flow;
}

TEST(ProtocolRecordsTest, FlowAsksForTheRemoteNameOnceAndNeverNamesTheLocalEndpoint) {
    FakeRemoteNames names;
    const NetworkFlow flow = open_flow();
    names.names[flow.remote] = L"example.org";
    names.names[flow.local] = L"must-not-appear";
    std::string named;
    write_flow(named, flow, &names);
    EXPECT_EQ(names.asked, std::vector<Endpoint>{flow.remote});
    EXPECT_NE(named.find(R"("port":443,"addressName":"example.org"})"), std::string::npos) << named;
    EXPECT_NE(named.find(R"("port":50123,"addressName":null})"), std::string::npos) << named;

    std::string unnamed;
    write_flow(unnamed, flow, nullptr);
    EXPECT_EQ(unnamed,
              R"({"id":7,"process":{"processId":4321,"creationTime100ns":0},)"
              R"("application":{"value":"process:4321:unknown-start"},)"
              R"("local":{"family":4,"addressHex":"0a000005","scopeId":0,"port":50123,"addressName":null},)"
              R"("remote":{"family":4,"addressHex":"5db8d822","scopeId":0,"port":443,"addressName":null},)"
              R"("protocol":6,"startedTicks":-25,"lastActivityTicks":-1,"endedTicks":null,"bytesSent":0,)"
              R"("bytesReceived":0,"missingStart":false,"missingEnd":false,"confidence":0,"startedUtc100ns":0,)"
              R"("lastActivityUtc100ns":0,"endedUtc100ns":null,"tcpState":0,"lastForegroundState":0,)"
              R"("foregroundBytesSent":0,"foregroundBytesReceived":0,"backgroundBytesSent":0,)"
              R"("backgroundBytesReceived":0,"unknownBytesSent":0,"unknownBytesReceived":0,"aggregateCount":1,)"
              R"("attributionEvidence":0,"accessedDomains":[]})");
}

TEST(ProtocolRecordsTest, DescriptorIsCutToTheServicesTheDesktopAccepts) {
    ApplicationDescriptor descriptor;
    descriptor.key = L"file:c:\\windows\\system32\\svchost.exe";
    for (int i = 0; i < 300; ++i) {
        descriptor.services.push_back(L"s" + std::to_wstring(i));
    }
    std::string out;
    write_application_descriptor(out, descriptor);
    EXPECT_NE(out.find(R"("s255"]})"), std::string::npos);
    EXPECT_EQ(out.find(R"("s256")"), std::string::npos);
    EXPECT_TRUE(out.starts_with(R"({"key":{"value":"file:c:\\windows\\system32\\svchost.exe"},"displayName":"",)"
                                R"("publisher":"","imagePath":"","iconPath":"","productVersion":"",)"
                                R"("signatureStatus":3,"services":["s0","s1",)"))
        << out;
}

TEST(ProtocolRecordsTest, LoneSurrogateInAFlowDomainBecomesAReplacementCharacter) {
    NetworkFlow flow = open_flow();
    flow.accessedDomains = {L"ok.example", L"bad\xD800.example"};
    std::string out;
    write_flow(out, flow, nullptr);
    EXPECT_TRUE(out.ends_with("\"accessedDomains\":[\"ok.example\",\"bad\xef\xbf\xbd.example\"]}")) << out;
}

}  // namespace
}  // namespace vantrel
