// Declarations of platform functions and types that the MinGW-w64 headers lack,
// written from the platform documentation; one section per area.
#pragma once

#include <windows.h>

// ---------------------------------------------------------------------------
// Application model (appmodel.h): package identity of a process.
// Exported by kernel32; an unpackaged process gets APPMODEL_ERROR_NO_PACKAGE.
// ---------------------------------------------------------------------------
extern "C" {
WINBASEAPI LONG WINAPI GetPackageFullName(HANDLE hProcess, UINT32* packageFullNameLength, PWSTR packageFullName);
WINBASEAPI LONG WINAPI GetPackageFamilyName(HANDLE hProcess, UINT32* packageFamilyNameLength, PWSTR packageFamilyName);
}
