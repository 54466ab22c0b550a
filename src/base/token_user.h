// The user an access token belongs to, read once into a buffer of the right alignment.
#pragma once

#include <windows.h>

#include <vector>

namespace vantrel {

// Owns the token's TOKEN_USER record; the SID points into it, so it lives as long as this.
class TokenUserRecord {
public:
    // Throws std::system_error with the Win32 code when the token cannot be queried.
    static TokenUserRecord of(HANDLE token);
    // The same for the calling process's own token.
    static TokenUserRecord of_current_process();

    PSID sid() const { return reinterpret_cast<const TOKEN_USER*>(record_.data())->User.Sid; }

private:
    std::vector<void*> record_;  // TOKEN_USER holds a pointer: the buffer needs its alignment
};

}  // namespace vantrel
