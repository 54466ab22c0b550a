// The service's "Parameters" values in the registry: what is written, and how values a
// user or another program left there are read.
#include "agent/host/service_parameters.h"

#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <windows.h>

#include "agent/host/agent_service_setup.h"
#include "base/unique_handle.h"

namespace vantrel {
namespace {

constexpr wchar_t service_key[] = L"SYSTEM\\CurrentControlSet\\Services\\Vantrel.Agent";

// Leaves no key behind, and starts each test without one. Runs only while no service
// of that name is installed (the installer test removes its own).
class ServiceParametersTest : public ::testing::Test {
protected:
    void SetUp() override { remove_key(); }
    void TearDown() override { remove_key(); }

    static void remove_key() { RegDeleteTreeW(HKEY_LOCAL_MACHINE, service_key); }

    static void write_raw(const wchar_t* name, DWORD type, const void* data, DWORD bytes) {
        UniqueRegistryKey key;
        ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, agent_service_parameters_key, 0, nullptr, 0, KEY_SET_VALUE,
                                  nullptr, key.put(), nullptr),
                  ERROR_SUCCESS);
        ASSERT_EQ(RegSetValueExW(key.get(), name, 0, type, static_cast<const BYTE*>(data), bytes), ERROR_SUCCESS);
    }
};

std::string read_failure(const wchar_t* name) {
    try {
        read_service_parameter(name);
    } catch (const std::runtime_error& error) {
        return error.what();
    }
    return "nothing thrown";
}

TEST_F(ServiceParametersTest, WrittenValuesReadBackWithTheirTerminatingNull) {
    EXPECT_EQ(read_service_parameter(L"ClientSid"), std::nullopt);  // no key
    write_service_parameters(L"S-1-5-21-1-2-3-1001", L"C:\\Users\\ana\\AppData\\Local", L"1.0.3");

    EXPECT_EQ(read_service_parameter(L"ClientSid"), L"S-1-5-21-1-2-3-1001");
    EXPECT_EQ(read_service_parameter(L"LocalAppData"), L"C:\\Users\\ana\\AppData\\Local");
    EXPECT_EQ(read_service_parameter(L"InstalledVersion"), L"1.0.3");
    EXPECT_EQ(read_service_parameter(L"Missing"), std::nullopt);  // key without the value

    UniqueRegistryKey key;
    ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, agent_service_parameters_key, 0, KEY_QUERY_VALUE, key.put()),
              ERROR_SUCCESS);
    DWORD type = 0;
    DWORD bytes = 0;
    ASSERT_EQ(RegQueryValueExW(key.get(), L"InstalledVersion", nullptr, &type, nullptr, &bytes), ERROR_SUCCESS);
    EXPECT_EQ(type, static_cast<DWORD>(REG_SZ));
    EXPECT_EQ(bytes, 12u);
}

TEST_F(ServiceParametersTest, ValuesOfAnotherShapeAreRefused) {
    const wchar_t sid[] = L"S-1-5-21-1-2-3-1001";
    const DWORD number = 1001;
    const std::vector<wchar_t> oversized(32769, L'A');
    const wchar_t nulls[] = {L'\0', L'\0', L'\0'};
    const wchar_t unterminated[] = {L'S', L'-', L'1'};

    write_raw(L"Expand", REG_EXPAND_SZ, sid, sizeof(sid));
    write_raw(L"Number", REG_DWORD, &number, sizeof(number));
    write_raw(L"Oversized", REG_SZ, oversized.data(), static_cast<DWORD>(oversized.size() * sizeof(wchar_t)));
    write_raw(L"Nothing", REG_SZ, nulls, 0);
    write_raw(L"Nulls", REG_SZ, nulls, sizeof(nulls));
    write_raw(L"Unterminated", REG_SZ, unterminated, sizeof(unterminated));
    write_raw(L"OddSize", REG_SZ, sid, 5);

    EXPECT_EQ(read_failure(L"Expand"), "Agent service configuration is invalid");
    EXPECT_EQ(read_failure(L"Number"), "Agent service configuration is invalid");
    EXPECT_EQ(read_failure(L"Oversized"), "Agent service configuration is invalid");
    EXPECT_EQ(read_failure(L"Nothing"), "Agent service configuration is invalid");
    EXPECT_EQ(read_failure(L"Nulls"), "Agent service configuration is empty");
    EXPECT_EQ(read_service_parameter(L"Unterminated"), L"S-1");
    EXPECT_EQ(read_service_parameter(L"OddSize"), L"S-");
}

}  // namespace
}  // namespace vantrel
