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

// ---------------------------------------------------------------------------
// UI Automation providers (uiautomationcore.h, uiautomationcoreapi.h): the surface's elements.
// uiautomationcoreapi.h does not compile as C++ (a parameter is named `new`) and MinGW-w64's
// uiautomationcore.h stops at the FragmentRoot provider; uiautomationclient.h brings the
// property and pattern ids but neither event nor control-type ids. There is no import
// library: the functions are loaded from uiautomationcore.dll at run time, and the
// prototypes below only give their types.
// ---------------------------------------------------------------------------
#include <uiautomationclient.h>

#ifndef UIA_E_ELEMENTNOTENABLED
#define UIA_E_ELEMENTNOTENABLED static_cast<HRESULT>(0x80040200)
#define UIA_E_ELEMENTNOTAVAILABLE static_cast<HRESULT>(0x80040201)
#define UIA_E_NOTSUPPORTED static_cast<HRESULT>(0x80040204)
#define UIA_E_INVALIDOPERATION static_cast<HRESULT>(0x80131509)
#endif

inline constexpr LONG UiaRootObjectId = -25;  // the low 32 bits of WM_GETOBJECT's lParam
inline constexpr int UiaAppendRuntimeId = 3;  // a runtime id's first value: "append to the host's"

enum ToggleState { ToggleState_Off = 0, ToggleState_On = 1, ToggleState_Indeterminate = 2 };
enum ExpandCollapseState {
    ExpandCollapseState_Collapsed = 0,
    ExpandCollapseState_Expanded = 1,
    ExpandCollapseState_PartiallyExpanded = 2,
    ExpandCollapseState_LeafNode = 3,
};
enum StructureChangeType {
    StructureChangeType_ChildAdded = 0,
    StructureChangeType_ChildRemoved = 1,
    StructureChangeType_ChildrenInvalidated = 2,
    StructureChangeType_ChildrenBulkAdded = 3,
    StructureChangeType_ChildrenBulkRemoved = 4,
    StructureChangeType_ChildrenReordered = 5,
};

inline constexpr EVENTID UIA_AutomationFocusChangedEventId = 20005;
inline constexpr EVENTID UIA_LayoutInvalidatedEventId = 20008;
inline constexpr EVENTID UIA_Invoke_InvokedEventId = 20009;

inline constexpr CONTROLTYPEID UIA_ButtonControlTypeId = 50000;
inline constexpr CONTROLTYPEID UIA_CheckBoxControlTypeId = 50002;
inline constexpr CONTROLTYPEID UIA_ComboBoxControlTypeId = 50003;
inline constexpr CONTROLTYPEID UIA_EditControlTypeId = 50004;
inline constexpr CONTROLTYPEID UIA_ImageControlTypeId = 50006;
inline constexpr CONTROLTYPEID UIA_ProgressBarControlTypeId = 50012;
inline constexpr CONTROLTYPEID UIA_RadioButtonControlTypeId = 50013;
inline constexpr CONTROLTYPEID UIA_SliderControlTypeId = 50015;
inline constexpr CONTROLTYPEID UIA_TextControlTypeId = 50020;
inline constexpr CONTROLTYPEID UIA_TreeControlTypeId = 50023;
inline constexpr CONTROLTYPEID UIA_TreeItemControlTypeId = 50024;
inline constexpr CONTROLTYPEID UIA_CustomControlTypeId = 50025;
inline constexpr CONTROLTYPEID UIA_GroupControlTypeId = 50026;
inline constexpr CONTROLTYPEID UIA_PaneControlTypeId = 50033;
inline constexpr CONTROLTYPEID UIA_HeaderItemControlTypeId = 50035;
inline constexpr CONTROLTYPEID UIA_SeparatorControlTypeId = 50038;

// Lets a provider of a window replace the providers of the window's children.
MIDL_INTERFACE("1d5df27c-8947-4425-b8d9-79787bb460b8")
IRawElementProviderHwndOverride : public IUnknown {
    virtual HRESULT STDMETHODCALLTYPE GetOverrideProviderForHwnd(HWND hwnd, IRawElementProviderSimple * *pRetVal) = 0;
};
__CRT_UUID_DECL(IRawElementProviderHwndOverride, 0x1d5df27c, 0x8947, 0x4425, 0xb8, 0xd9, 0x79, 0x78, 0x7b, 0xb4, 0x60,
                0xb8)

MIDL_INTERFACE("54fcb24b-e18e-47a2-b4d3-eccbe77599a2")
IInvokeProvider : public IUnknown {
    virtual HRESULT STDMETHODCALLTYPE Invoke() = 0;
};
__CRT_UUID_DECL(IInvokeProvider, 0x54fcb24b, 0xe18e, 0x47a2, 0xb4, 0xd3, 0xec, 0xcb, 0xe7, 0x75, 0x99, 0xa2)

MIDL_INTERFACE("56d00bd0-c4f4-433c-a836-1a52a57e0892")
IToggleProvider : public IUnknown {
    virtual HRESULT STDMETHODCALLTYPE Toggle() = 0;
    virtual HRESULT STDMETHODCALLTYPE get_ToggleState(enum ToggleState * pRetVal) = 0;
};
__CRT_UUID_DECL(IToggleProvider, 0x56d00bd0, 0xc4f4, 0x433c, 0xa8, 0x36, 0x1a, 0x52, 0xa5, 0x7e, 0x08, 0x92)

MIDL_INTERFACE("d847d3a5-cab0-4a98-8c32-ecb45c59ad24")
IExpandCollapseProvider : public IUnknown {
    virtual HRESULT STDMETHODCALLTYPE Expand() = 0;
    virtual HRESULT STDMETHODCALLTYPE Collapse() = 0;
    virtual HRESULT STDMETHODCALLTYPE get_ExpandCollapseState(enum ExpandCollapseState * pRetVal) = 0;
};
__CRT_UUID_DECL(IExpandCollapseProvider, 0xd847d3a5, 0xcab0, 0x4a98, 0x8c, 0x32, 0xec, 0xb4, 0x5c, 0x59, 0xad, 0x24)

MIDL_INTERFACE("36dc7aef-33e6-4691-afe1-2be7274b3d33")
IRangeValueProvider : public IUnknown {
    virtual HRESULT STDMETHODCALLTYPE SetValue(double val) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_Value(double* pRetVal) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_IsReadOnly(BOOL * pRetVal) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_Maximum(double* pRetVal) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_Minimum(double* pRetVal) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_LargeChange(double* pRetVal) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_SmallChange(double* pRetVal) = 0;
};
__CRT_UUID_DECL(IRangeValueProvider, 0x36dc7aef, 0x33e6, 0x4691, 0xaf, 0xe1, 0x2b, 0xe7, 0x27, 0x4b, 0x3d, 0x33)

MIDL_INTERFACE("c7935180-6fb3-4201-b174-7df73adbf64a")
IValueProvider : public IUnknown {
    virtual HRESULT STDMETHODCALLTYPE SetValue(LPCWSTR val) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_Value(BSTR * pRetVal) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_IsReadOnly(BOOL * pRetVal) = 0;
};
__CRT_UUID_DECL(IValueProvider, 0xc7935180, 0x6fb3, 0x4201, 0xb1, 0x74, 0x7d, 0xf7, 0x3a, 0xdb, 0xf6, 0x4a)

extern "C" {
LRESULT WINAPI UiaReturnRawElementProvider(HWND hwnd, WPARAM wParam, LPARAM lParam, IRawElementProviderSimple* el);
HRESULT WINAPI UiaHostProviderFromHwnd(HWND hwnd, IRawElementProviderSimple** ppProvider);
BOOL WINAPI UiaClientsAreListening();
HRESULT WINAPI UiaRaiseAutomationEvent(IRawElementProviderSimple* pProvider, EVENTID id);
HRESULT WINAPI UiaRaiseAutomationPropertyChangedEvent(IRawElementProviderSimple* pProvider, PROPERTYID id,
                                                      VARIANT oldValue, VARIANT newValue);
HRESULT WINAPI UiaRaiseStructureChangedEvent(IRawElementProviderSimple* pProvider,
                                             enum StructureChangeType structureChangeType, int* pRuntimeId,
                                             int cRuntimeIdLen);
}
