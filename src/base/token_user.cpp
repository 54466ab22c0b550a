// Reading a token's user with the two-call size query of GetTokenInformation.
#include "base/token_user.h"

#include "base/unique_handle.h"
#include "base/win32_error.h"

namespace vantrel {

TokenUserRecord TokenUserRecord::of(HANDLE token) {
    DWORD size = 0;
    if (GetTokenInformation(token, TokenUser, nullptr, 0, &size) || GetLastError() != ERROR_INSUFFICIENT_BUFFER) {
        throw_last_error("GetTokenInformation size failed");
    }
    TokenUserRecord user;
    user.record_.resize((size + sizeof(void*) - 1) / sizeof(void*));
    if (!GetTokenInformation(token, TokenUser, user.record_.data(), size, &size)) {
        throw_last_error("GetTokenInformation failed");
    }
    return user;
}

TokenUserRecord TokenUserRecord::of_current_process() {
    UniqueHandle token;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, token.put())) {
        throw_last_error("OpenProcessToken failed");
    }
    return of(token.get());
}

}  // namespace vantrel
