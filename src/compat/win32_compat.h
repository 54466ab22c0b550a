// Declarations of platform functions and types that the MinGW-w64 headers lack,
// written from the platform documentation; one section per area.
#pragma once

#include <cstddef>

#include <windows.h>

// ---------------------------------------------------------------------------
// Application model (appmodel.h): package identity of a process.
// Exported by kernel32; an unpackaged process gets APPMODEL_ERROR_NO_PACKAGE.
// ---------------------------------------------------------------------------
extern "C" {
WINBASEAPI LONG WINAPI GetPackageFullName(HANDLE hProcess, UINT32* packageFullNameLength, PWSTR packageFullName);
WINBASEAPI LONG WINAPI GetPackageFamilyName(HANDLE hProcess, UINT32* packageFamilyNameLength, PWSTR packageFamilyName);
}

// ---------------------------------------------------------------------------
// WFP management (fwpmu.h, fwpmtypes.h): the agent's block filters.
// ---------------------------------------------------------------------------
#include <fwpmu.h>

#ifndef FWPM_SESSION_FLAG_DYNAMIC
#define FWPM_SESSION_FLAG_DYNAMIC 0x00000001  // objects of the session vanish when it closes
#endif

#ifndef FWPM_FILTER_FLAG_CLEAR_ACTION_RIGHT
#define FWPM_FILTER_FLAG_CLEAR_ACTION_RIGHT 0x00000008  // lower-weight sublayers cannot override the block
#endif

// Application-layer enforcement of outbound connections and inbound accepts, per family.
inline constexpr GUID FWPM_LAYER_ALE_AUTH_CONNECT_V4 = {
    0xc38d57d1, 0x05a7, 0x4c33, {0x90, 0x4f, 0x7f, 0xbc, 0xee, 0xe6, 0x0e, 0x82}};
inline constexpr GUID FWPM_LAYER_ALE_AUTH_RECV_ACCEPT_V4 = {
    0xe1cd9fe7, 0xf4b5, 0x4273, {0x96, 0xc0, 0x59, 0x2e, 0x48, 0x7b, 0x86, 0x50}};
inline constexpr GUID FWPM_LAYER_ALE_AUTH_CONNECT_V6 = {
    0x4a72393b, 0x319f, 0x44bc, {0x84, 0xc3, 0xba, 0x54, 0xdc, 0xb3, 0xb6, 0xb4}};
inline constexpr GUID FWPM_LAYER_ALE_AUTH_RECV_ACCEPT_V6 = {
    0xa3b42c97, 0x9f04, 0x4672, {0xb8, 0x7e, 0xce, 0xe9, 0xc4, 0x83, 0x25, 0x7f}};

inline constexpr GUID FWPM_CONDITION_ALE_APP_ID = {
    0xd78e1e87, 0x8644, 0x4ea5, {0x94, 0x37, 0xd8, 0x09, 0xec, 0xef, 0xc9, 0x71}};
inline constexpr GUID FWPM_CONDITION_IP_REMOTE_ADDRESS = {
    0xb235ae9a, 0x1d64, 0x49b8, {0xa4, 0x4c, 0x5f, 0xf3, 0xd9, 0x09, 0x50, 0x45}};

// ---------------------------------------------------------------------------
// WFP net events (fwpmtypes.h, fwpmu.h): the read-only identity observer.
// MinGW-w64 stops at FWPM_NET_EVENT1 and FwpmNetEventSubscribe0; the observer uses the
// Windows 10 (1607) forms, which carry the package SID and the allow events.
// ---------------------------------------------------------------------------

// Which members of a net event header hold values.
#ifndef FWPM_NET_EVENT_FLAG_IP_PROTOCOL_SET
#define FWPM_NET_EVENT_FLAG_IP_PROTOCOL_SET 0x00000001
#define FWPM_NET_EVENT_FLAG_LOCAL_ADDR_SET 0x00000002
#define FWPM_NET_EVENT_FLAG_REMOTE_ADDR_SET 0x00000004
#define FWPM_NET_EVENT_FLAG_LOCAL_PORT_SET 0x00000008
#define FWPM_NET_EVENT_FLAG_REMOTE_PORT_SET 0x00000010
#define FWPM_NET_EVENT_FLAG_APP_ID_SET 0x00000020
#define FWPM_NET_EVENT_FLAG_USER_ID_SET 0x00000040
#define FWPM_NET_EVENT_FLAG_SCOPE_ID_SET 0x00000080
#define FWPM_NET_EVENT_FLAG_IP_VERSION_SET 0x00000100
#endif

// Event types after FWPM_NET_EVENT_TYPE_IPSEC_DOSP_DROP (5); the MinGW-w64 enumeration
// gives FWPM_NET_EVENT_TYPE_MAX the value that CLASSIFY_ALLOW has on current systems.
inline constexpr FWPM_NET_EVENT_TYPE FWPM_NET_EVENT_TYPE_CLASSIFY_ALLOW = static_cast<FWPM_NET_EVENT_TYPE>(6);
inline constexpr FWPM_NET_EVENT_TYPE FWPM_NET_EVENT_TYPE_CAPABILITY_DROP = static_cast<FWPM_NET_EVENT_TYPE>(7);
inline constexpr FWPM_NET_EVENT_TYPE FWPM_NET_EVENT_TYPE_CAPABILITY_ALLOW = static_cast<FWPM_NET_EVENT_TYPE>(8);

struct FWPM_NET_EVENT_HEADER3 {
    FILETIME timeStamp;
    UINT32 flags;  // FWPM_NET_EVENT_FLAG_*
    FWP_IP_VERSION ipVersion;
    UINT8 ipProtocol;
    union {
        UINT32 localAddrV4;  // host byte order
        FWP_BYTE_ARRAY16 localAddrV6;
    };
    union {
        UINT32 remoteAddrV4;  // host byte order
        FWP_BYTE_ARRAY16 remoteAddrV6;
    };
    UINT16 localPort;
    UINT16 remotePort;
    UINT32 scopeId;
    FWP_BYTE_BLOB appId;  // the image's device path as UTF-16
    SID* userId;
    FWP_AF addressFamily;
    SID* packageSid;
    wchar_t* enterpriseId;
    UINT64 policyFlags;
    FWP_BYTE_BLOB effectiveName;
};
static_assert(sizeof(FWPM_NET_EVENT_HEADER3) == 136, "FWPM_NET_EVENT_HEADER3 is 136 bytes on x64");
static_assert(offsetof(FWPM_NET_EVENT_HEADER3, appId) == 64, "appId follows scopeId at offset 64 on x64");

struct FWPM_NET_EVENT5 {
    FWPM_NET_EVENT_HEADER3 header;
    FWPM_NET_EVENT_TYPE type;
    // The type's details (classifyDrop, classifyAllow, capabilityDrop, ...): one pointer
    // whose target depends on `type`. Not read by the agent.
    void* details;
};
static_assert(sizeof(FWPM_NET_EVENT5) == 152, "FWPM_NET_EVENT5 is 152 bytes on x64");

typedef void(CALLBACK* FWPM_NET_EVENT_CALLBACK4)(void* context, const FWPM_NET_EVENT5* event);

extern "C" {
DWORD WINAPI FwpmNetEventSubscribe4(HANDLE engineHandle, const FWPM_NET_EVENT_SUBSCRIPTION0* subscription,
                                    FWPM_NET_EVENT_CALLBACK4 callback, void* context, HANDLE* eventsHandle);
}

// ---------------------------------------------------------------------------
// Authenticode (wintrust.h): signature checks of executables.
// The MinGW-w64 WINTRUST_DATA ends at dwUIContext (80 bytes); the platform's
// current layout appends pSignatureSettings, and WinVerifyTrust reads cbStruct to
// tell the two apart.
// ---------------------------------------------------------------------------
#include <wintrust.h>

struct WINTRUST_SIGNATURE_SETTINGS_;

struct WINTRUST_DATA_WITH_SETTINGS {
    DWORD cbStruct;
    LPVOID pPolicyCallbackData;
    LPVOID pSIPClientData;
    DWORD dwUIChoice;
    DWORD fdwRevocationChecks;
    DWORD dwUnionChoice;
    union {
        WINTRUST_FILE_INFO* pFile;
        WINTRUST_CATALOG_INFO* pCatalog;
        WINTRUST_BLOB_INFO* pBlob;
        WINTRUST_SGNR_INFO* pSgnr;
        WINTRUST_CERT_INFO* pCert;
    };
    DWORD dwStateAction;
    HANDLE hWVTStateData;
    WCHAR* pwszURLReference;
    DWORD dwProvFlags;
    DWORD dwUIContext;
    WINTRUST_SIGNATURE_SETTINGS_* pSignatureSettings;
};
static_assert(sizeof(WINTRUST_DATA_WITH_SETTINGS) == 88, "WINTRUST_DATA with pSignatureSettings is 88 bytes on x64");
static_assert(sizeof(WINTRUST_FILE_INFO) == 32, "WINTRUST_FILE_INFO is 32 bytes on x64");

// WINTRUST_ACTION_GENERIC_VERIFY_V2: Authenticode policy for files.
inline constexpr GUID WINTRUST_ACTION_GENERIC_VERIFY_V2_GUID = {
    0x00aac56b, 0xcd44, 0x11d0, {0x8c, 0xc2, 0x00, 0xc0, 0x4f, 0xc2, 0x95, 0xee}};

// ---------------------------------------------------------------------------
// Shell image lists (commoncontrols.h): the jumbo system image list.
// commoncontrols.h declares IID_IImageList, but no MinGW-w64 import library
// defines it; selectany lets every translation unit carry the one definition.
// ---------------------------------------------------------------------------
#include <commctrl.h>  // commoncontrols.h needs its types first
#include <commoncontrols.h>

extern "C" __declspec(selectany) const GUID IID_IImageList = {
    0x46eb5926, 0x582e, 0x4017, {0x9f, 0xdf, 0xe8, 0x99, 0x8d, 0xaa, 0x09, 0x50}};

// ---------------------------------------------------------------------------
// Windows Imaging Component (wincodec.h): icon scaling.
// ---------------------------------------------------------------------------
#include <wincodec.h>

// Available since Windows 10; the MinGW-w64 enumeration stops at Fant.
inline constexpr WICBitmapInterpolationMode WICBitmapInterpolationModeHighQualityCubic =
    static_cast<WICBitmapInterpolationMode>(4);

// ---------------------------------------------------------------------------
// Desktop Window Manager (dwmapi.h): window frame colours and corners.
// The MinGW-w64 DWMWINDOWATTRIBUTE stops at DWMWA_LAST (17); these attributes came with
// Windows 10 (19: before 20H1, then 20) and Windows 11 (33 to 36). Each takes a 4-byte value.
// ---------------------------------------------------------------------------
#include <dwmapi.h>

inline constexpr DWORD DWMWA_USE_IMMERSIVE_DARK_MODE_BEFORE_20H1 = 19;  // BOOL
inline constexpr DWORD DWMWA_USE_IMMERSIVE_DARK_MODE = 20;              // BOOL
inline constexpr DWORD DWMWA_WINDOW_CORNER_PREFERENCE = 33;             // a DWMWCP_ value
inline constexpr DWORD DWMWA_BORDER_COLOR = 34;                         // COLORREF
inline constexpr DWORD DWMWA_CAPTION_COLOR = 35;                        // COLORREF
inline constexpr DWORD DWMWA_TEXT_COLOR = 36;                           // COLORREF
inline constexpr DWORD DWMWCP_ROUND = 2;
inline constexpr COLORREF DWMWA_COLOR_NONE = 0xFFFFFFFE;     // no border at all
inline constexpr COLORREF DWMWA_COLOR_DEFAULT = 0xFFFFFFFF;  // the system's own colour
