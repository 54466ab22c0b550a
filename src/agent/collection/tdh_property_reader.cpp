#include "agent/collection/tdh_property_reader.h"

#include <climits>

#include <tdh.h>

namespace vantrel {

std::optional<std::vector<std::uint8_t>> TdhPropertyReader::read(const wchar_t* name) const {
    // TDH takes the record and descriptor as writable but only reads them.
    auto* record = const_cast<EVENT_RECORD*>(&record_);
    PROPERTY_DATA_DESCRIPTOR descriptor{};
    descriptor.PropertyName = reinterpret_cast<ULONGLONG>(name);
    descriptor.ArrayIndex = ULONG_MAX;  // the whole property, not one element of an array

    ULONG size = 0;
    if (TdhGetPropertySize(record, 0, nullptr, 1, &descriptor, &size) != ERROR_SUCCESS || size == 0) {
        return std::nullopt;
    }
    std::vector<std::uint8_t> bytes(size);
    if (TdhGetProperty(record, 0, nullptr, 1, &descriptor, size, bytes.data()) != ERROR_SUCCESS) {
        return std::nullopt;
    }
    return bytes;
}

}  // namespace vantrel
