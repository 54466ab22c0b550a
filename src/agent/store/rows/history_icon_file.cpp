// Reading, hashing and keeping the icon files of the history.
#include "agent/store/rows/history_icon_file.h"

#include <stdexcept>

#include <windows.h>

#include <bcrypt.h>

#include "agent/store/sqlite/database_location.h"
#include "base/hex_digits.h"
#include "base/unique_handle.h"

namespace vantrel {
namespace {

// A regular file of its own: not a folder, not a junction or symbolic link, not a device.
bool is_plain_file(HANDLE file, BY_HANDLE_FILE_INFORMATION& information) {
    return GetFileType(file) == FILE_TYPE_DISK && GetFileInformationByHandle(file, &information) &&
           (information.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) == 0;
}

}  // namespace

std::optional<std::vector<std::uint8_t>> read_icon_source(const std::filesystem::path& file) {
    if (has_link_below_local_app_data(file)) {
        return std::nullopt;
    }
    // Opening the link itself, not its target, lets the attribute check below refuse it.
    UniqueFileHandle handle(CreateFileW(file.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                        FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
    BY_HANDLE_FILE_INFORMATION information{};
    if (!handle || !is_plain_file(handle.get(), information)) {
        return std::nullopt;
    }
    const std::uint64_t size = (static_cast<std::uint64_t>(information.nFileSizeHigh) << 32) | information.nFileSizeLow;
    if (size == 0 || size > max_history_icon_bytes) {
        return std::nullopt;
    }
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(size));
    std::size_t filled = 0;
    while (filled < bytes.size()) {
        DWORD read = 0;
        if (!ReadFile(handle.get(), bytes.data() + filled, static_cast<DWORD>(bytes.size() - filled), &read, nullptr) ||
            read == 0) {
            return std::nullopt;  // shrank or failed while being read: try again next time
        }
        filled += read;
    }
    return bytes;
}

std::string sha256_hex(std::span<const std::uint8_t> bytes) {
    UniqueCryptoAlgorithm algorithm;
    if (!BCRYPT_SUCCESS(BCryptOpenAlgorithmProvider(algorithm.put(), BCRYPT_SHA256_ALGORITHM, nullptr, 0))) {
        throw std::runtime_error("Unable to open SHA-256 provider");
    }
    UniqueCryptoHash hash;
    unsigned char digest[32]{};
    // BCryptHashData takes at most 4 GiB a call; icons are capped far below that.
    if (bytes.size() > MAXDWORD ||
        !BCRYPT_SUCCESS(BCryptCreateHash(algorithm.get(), hash.put(), nullptr, 0, nullptr, 0, 0)) ||
        !BCRYPT_SUCCESS(
            BCryptHashData(hash.get(), const_cast<PUCHAR>(bytes.data()), static_cast<ULONG>(bytes.size()), 0)) ||
        !BCRYPT_SUCCESS(BCryptFinishHash(hash.get(), digest, sizeof digest, 0))) {
        throw std::runtime_error("Unable to hash historical application icon");
    }
    std::string text;
    text.reserve(64);
    for (const unsigned char byte : digest) {
        text.push_back(lower_hex_digits[byte >> 4]);
        text.push_back(lower_hex_digits[byte & 0x0F]);
    }
    return text;
}

bool refresh_history_icon_file(const std::filesystem::path& target) {
    UniqueFileHandle handle(CreateFileW(target.c_str(), FILE_WRITE_ATTRIBUTES,
                                        FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                        FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    BY_HANDLE_FILE_INFORMATION information{};
    if (!handle || !is_plain_file(handle.get(), information)) {
        return false;
    }
    FILETIME now{};
    GetSystemTimeAsFileTime(&now);
    return SetFileTime(handle.get(), nullptr, nullptr, &now) != FALSE;
}

bool keep_history_icon_file(const std::filesystem::path& target, std::span<const std::uint8_t> bytes) {
    if (refresh_history_icon_file(target)) {
        return true;
    }
    // CREATE_NEW never opens what is already there, a planted link included; no sharing
    // keeps readers from seeing the file half written.
    UniqueFileHandle handle(
        CreateFileW(target.c_str(), GENERIC_WRITE | DELETE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!handle) {
        // Another writer may have made it since the first look.
        return GetLastError() == ERROR_FILE_EXISTS && refresh_history_icon_file(target);
    }
    std::size_t written = 0;
    while (written < bytes.size()) {
        DWORD chunk = 0;
        if (!WriteFile(handle.get(), bytes.data() + written, static_cast<DWORD>(bytes.size() - written), &chunk,
                       nullptr) ||
            chunk == 0) {
            FILE_DISPOSITION_INFO disposition{TRUE};
            SetFileInformationByHandle(handle.get(), FileDispositionInfo, &disposition, sizeof disposition);
            return false;
        }
        written += chunk;
    }
    return true;
}

}  // namespace vantrel
