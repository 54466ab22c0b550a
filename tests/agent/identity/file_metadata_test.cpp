#include "agent/identity/file_metadata.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/agent/fixture_programs.h"

namespace vantrel {
namespace {

// Answers the Authenticode calls as the test sets up and records how it was asked.
class FakeAuthenticodeApi final : public AuthenticodeApi {
public:
    FakeAuthenticodeApi() {
        certificate_.cbStruct = sizeof(certificate_);
        certificate_.pCert = &context_;
        signer_.cbStruct = sizeof(signer_);
        signer_.csCertChain = 1;
        signer_.pasCertChain = &certificate_;
    }

    LONG verify_result = S_OK;
    bool has_provider_data = true;
    bool has_signer = true;
    std::wstring name = L"Contoso Ltd";
    DWORD sizing_length = 0;   // what the sizing call reports; 0 for the name's length with its zero
    DWORD reading_length = 0;  // what the reading call reports; 0 for the sizing length

    struct VerifyCall {
        HWND window;
        GUID action;
        WINTRUST_DATA_WITH_SETTINGS data;
        WINTRUST_FILE_INFO file;
        std::wstring path;
    };
    std::vector<VerifyCall> verify_calls;

    CRYPT_PROVIDER_SGNR& signer() { return signer_; }
    CRYPT_PROVIDER_CERT& certificate() { return certificate_; }

    LONG win_verify_trust(HWND window, GUID* action, WINTRUST_DATA_WITH_SETTINGS* data) override {
        verify_calls.push_back({window, *action, *data, *data->pFile, data->pFile->pcwszFilePath});
        if (data->dwStateAction == WTD_STATEACTION_VERIFY) {
            data->hWVTStateData = state_;
            return verify_result;
        }
        return S_OK;
    }

    CRYPT_PROVIDER_DATA* provider_data_from_state_data(HANDLE state_data) override {
        EXPECT_EQ(state_data, state_);
        return has_provider_data ? &provider_data_ : nullptr;
    }

    CRYPT_PROVIDER_SGNR* prov_signer_from_chain(CRYPT_PROVIDER_DATA* provider_data, DWORD signer_index,
                                                BOOL counter_signer, DWORD counter_signer_index) override {
        EXPECT_EQ(provider_data, &provider_data_);
        EXPECT_EQ(signer_index, 0u);
        EXPECT_FALSE(counter_signer);
        EXPECT_EQ(counter_signer_index, 0u);
        return has_signer ? &signer_ : nullptr;
    }

    DWORD cert_get_name_string(PCCERT_CONTEXT certificate, DWORD type, DWORD flags, void* type_parameter,
                               wchar_t* buffer, DWORD buffer_length) override {
        EXPECT_EQ(certificate, &context_);
        EXPECT_EQ(type, static_cast<DWORD>(CERT_NAME_SIMPLE_DISPLAY_TYPE));
        EXPECT_EQ(flags, 0u);
        EXPECT_EQ(type_parameter, nullptr);
        const DWORD sizing = sizing_length != 0 ? sizing_length : static_cast<DWORD>(name.size() + 1);
        if (buffer == nullptr) {
            return sizing;
        }
        const std::wstring text = name + L'\0';
        std::copy_n(text.begin(), std::min<std::size_t>(text.size(), buffer_length), buffer);
        return reading_length != 0 ? reading_length : sizing;
    }

private:
    HANDLE state_ = reinterpret_cast<HANDLE>(0x5117);
    CRYPT_PROVIDER_DATA provider_data_{};
    CRYPT_PROVIDER_SGNR signer_{};
    CRYPT_PROVIDER_CERT certificate_{};
    CERT_CONTEXT context_{};
};

TEST(ReadSignatureTest, AsksForTheCurrentLayoutWithoutRevocationOrUserInterface) {
    FakeAuthenticodeApi api;
    read_signature(L"C:\\Apps\\tool.exe", api);

    ASSERT_EQ(api.verify_calls.size(), 2u);
    const GUID generic_verify_v2 = {0x00aac56b, 0xcd44, 0x11d0, {0x8c, 0xc2, 0x00, 0xc0, 0x4f, 0xc2, 0x95, 0xee}};
    for (const FakeAuthenticodeApi::VerifyCall& call : api.verify_calls) {
        EXPECT_EQ(call.window, static_cast<HWND>(INVALID_HANDLE_VALUE));
        EXPECT_TRUE(IsEqualGUID(call.action, generic_verify_v2));
        EXPECT_EQ(call.data.cbStruct, 88u);
        EXPECT_EQ(call.data.pPolicyCallbackData, nullptr);
        EXPECT_EQ(call.data.pSIPClientData, nullptr);
        EXPECT_EQ(call.data.dwUIChoice, 2u);
        EXPECT_EQ(call.data.fdwRevocationChecks, 0u);
        EXPECT_EQ(call.data.dwUnionChoice, 1u);
        EXPECT_EQ(call.data.pwszURLReference, nullptr);
        EXPECT_EQ(call.data.dwProvFlags, 0x1000u);
        EXPECT_EQ(call.file.cbStruct, 32u);
        EXPECT_EQ(call.file.hFile, nullptr);
        EXPECT_EQ(call.file.pgKnownSubject, nullptr);
        EXPECT_EQ(call.path, L"C:\\Apps\\tool.exe");
    }
    EXPECT_EQ(api.verify_calls[0].data.dwStateAction, 1u);
    EXPECT_EQ(api.verify_calls[1].data.dwStateAction, 2u);  // the close, on the state the verify left
    EXPECT_EQ(api.verify_calls[1].data.hWVTStateData, reinterpret_cast<HANDLE>(0x5117));
}

TEST(ReadSignatureTest, MapsEveryVerificationResultAndAlwaysCloses) {
    struct Case {
        LONG result;
        SignatureStatus status;
    };
    const Case cases[] = {
        {S_OK, SignatureStatus::trusted},
        {static_cast<LONG>(TRUST_E_NOSIGNATURE), SignatureStatus::not_signed},
        {static_cast<LONG>(TRUST_E_PROVIDER_UNKNOWN), SignatureStatus::not_signed},
        {static_cast<LONG>(TRUST_E_SUBJECT_FORM_UNKNOWN), SignatureStatus::not_signed},
        {static_cast<LONG>(TRUST_E_SUBJECT_NOT_TRUSTED), SignatureStatus::untrusted},
        {static_cast<LONG>(TRUST_E_EXPLICIT_DISTRUST), SignatureStatus::untrusted},
        {static_cast<LONG>(CRYPT_E_SECURITY_SETTINGS), SignatureStatus::untrusted},
        {static_cast<LONG>(CERT_E_EXPIRED), SignatureStatus::unknown},
        {static_cast<LONG>(E_FAIL), SignatureStatus::unknown},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(static_cast<unsigned long>(c.result)));
        FakeAuthenticodeApi api;
        api.verify_result = c.result;
        const SignatureCheck check = read_signature(L"C:\\Apps\\tool.exe", api);
        EXPECT_EQ(check.status, c.status);
        EXPECT_EQ(check.signer.has_value(), c.status == SignatureStatus::trusted);
        ASSERT_EQ(api.verify_calls.size(), 2u);
        EXPECT_EQ(api.verify_calls[1].data.dwStateAction, 2u);
    }
}

TEST(ReadSignatureTest, TrustedFileNamesTheSignerOfItsFirstCertificate) {
    FakeAuthenticodeApi api;
    const SignatureCheck check = read_signature(L"C:\\Apps\\tool.exe", api);
    EXPECT_EQ(check.status, SignatureStatus::trusted);
    EXPECT_EQ(check.signer, L"Contoso Ltd");
}

TEST(ReadSignatureTest, SignerNameUpTo1024CharactersIsKept) {
    FakeAuthenticodeApi api;
    api.name = std::wstring(1024, L'n');
    EXPECT_EQ(read_signature(L"C:\\Apps\\tool.exe", api).signer, std::wstring(1024, L'n'));
}

TEST(ReadSignatureTest, TrustedFileKeepsItsStatusWhenTheSignerCannotBeNamed) {
    struct Case {
        const char* name;
        void (*arrange)(FakeAuthenticodeApi&);
    };
    const Case cases[] = {
        {"no provider data", [](FakeAuthenticodeApi& api) { api.has_provider_data = false; }},
        {"no signer", [](FakeAuthenticodeApi& api) { api.has_signer = false; }},
        {"empty chain", [](FakeAuthenticodeApi& api) { api.signer().csCertChain = 0; }},
        {"no certificate", [](FakeAuthenticodeApi& api) { api.certificate().pCert = nullptr; }},
        {"empty name", [](FakeAuthenticodeApi& api) { api.sizing_length = 1; }},
        {"name too long", [](FakeAuthenticodeApi& api) { api.name = std::wstring(1025, L'n'); }},
        {"name changed between calls", [](FakeAuthenticodeApi& api) { api.reading_length = 5; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeAuthenticodeApi api;
        c.arrange(api);
        const SignatureCheck check = read_signature(L"C:\\Apps\\tool.exe", api);
        EXPECT_EQ(check.status, SignatureStatus::trusted);
        EXPECT_EQ(check.signer, std::nullopt);
        EXPECT_EQ(api.verify_calls.size(), 2u);
    }
}

TEST(ReadVersionStringsTest, ReadsTheFourStringsOfAnUnsignedProgram) {
    const FileMetadata metadata = read_version_strings(testing::fixture_program(L"versioned_program.exe"));
    EXPECT_EQ(metadata.file_description, L"Versioned fixture program");
    EXPECT_EQ(metadata.product_name, L"Vantrel Fixture");
    EXPECT_EQ(metadata.product_version, L"1.2.3.4");
    EXPECT_EQ(metadata.company_name, L"Vantrel Fixture Works");
    EXPECT_EQ(metadata.signer, std::nullopt);
    EXPECT_EQ(metadata.signature_status, SignatureStatus::not_signed);  // TRUST_E_NOSIGNATURE, for real
}

TEST(ReadVersionStringsTest, ProgramWithoutVersionResourceHasOnlyItsSignature) {
    FileMetadata expected;
    expected.signature_status = SignatureStatus::not_signed;
    EXPECT_EQ(read_version_strings(testing::fixture_program(L"vantrel_identity_test_child.exe")), expected);
}

TEST(ReadVersionStringsTest, ResourceWithoutTranslationTableIsReadFromTheUsEnglishBlock) {
    const FileMetadata metadata = read_version_strings(testing::fixture_program(L"untranslated_program.exe"));
    EXPECT_EQ(metadata.product_name, L"Untranslated Fixture");
    EXPECT_EQ(metadata.company_name, std::wstring(1024, L'x'));  // 2000 characters in the resource
    EXPECT_EQ(metadata.file_description, std::nullopt);
}

TEST(ReadVersionStringsTest, OnlyTheFirstTranslationIsRead) {
    const FileMetadata metadata = read_version_strings(testing::fixture_program(L"german_program.exe"));
    EXPECT_EQ(metadata.file_description, L"Deutsches Programm");
    EXPECT_EQ(metadata.product_name, std::nullopt);  // only the US English block has it
}

TEST(QueryVersionStringTest, NameTooLongForTheSubBlockIsAbsent) {
    const std::wstring path = testing::fixture_program(L"versioned_program.exe");
    DWORD ignored = 0;
    std::vector<std::byte> block(GetFileVersionInfoSizeW(path.c_str(), &ignored));
    ASSERT_FALSE(block.empty());
    ASSERT_TRUE(GetFileVersionInfoW(path.c_str(), 0, static_cast<DWORD>(block.size()), block.data()));

    EXPECT_EQ(query_version_string(block.data(), 0x04B00409, L"ProductName"), L"Vantrel Fixture");
    EXPECT_EQ(query_version_string(block.data(), 0x04B00409, std::wstring(110, L'n')), std::nullopt);
    EXPECT_EQ(query_version_string(block.data(), 0x04B00407, L"ProductName"), std::nullopt);
}

}  // namespace
}  // namespace vantrel
