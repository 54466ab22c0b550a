// Reads the named properties of a live trace event through the Trace Data Helper.
#pragma once

#include <windows.h>

#include <evntcons.h>

#include "agent/collection/dns_client_decoder.h"

namespace vantrel {

// Answers the decoder's questions about one event record. Lives on the ProcessTrace
// thread for the duration of one callback; the record must outlive it.
class TdhPropertyReader final : public EventPropertyReader {
public:
    explicit TdhPropertyReader(const EVENT_RECORD& record) noexcept : record_(record) {}

    std::optional<std::vector<std::uint8_t>> read(const wchar_t* name) const override;

private:
    const EVENT_RECORD& record_;  // not owned
};

}  // namespace vantrel
