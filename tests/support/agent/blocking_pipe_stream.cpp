#include "support/agent/blocking_pipe_stream.h"

#include <algorithm>

#include "base/win32_error.h"

namespace vantrel::testing {
namespace {

DWORD transfer_size(std::size_t size) {
    return static_cast<DWORD>(std::min<std::size_t>(size, MAXDWORD));
}

}  // namespace

std::size_t BlockingPipeStream::read_some(char* buffer, std::size_t size) {
    DWORD read = 0;
    if (!ReadFile(pipe_, buffer, transfer_size(size), &read, nullptr)) {
        throw_last_error("ReadFile failed");
    }
    return read;
}

std::size_t BlockingPipeStream::write_some(const char* data, std::size_t size) {
    DWORD written = 0;
    if (!WriteFile(pipe_, data, transfer_size(size), &written, nullptr)) {
        throw_last_error("WriteFile failed");
    }
    return written;
}

}  // namespace vantrel::testing
