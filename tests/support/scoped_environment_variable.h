// Environment variables that a test changes for its own duration.
#pragma once

#include <optional>
#include <string>

namespace vantrel::testing {

// Sets an environment variable of the process for the lifetime of the object and then
// restores the earlier value. Owned by one test.
class ScopedEnvironmentVariable {
public:
    ScopedEnvironmentVariable(std::wstring name, const std::wstring& value);
    ~ScopedEnvironmentVariable();
    ScopedEnvironmentVariable(const ScopedEnvironmentVariable&) = delete;
    ScopedEnvironmentVariable& operator=(const ScopedEnvironmentVariable&) = delete;

private:
    std::wstring name_;
    std::optional<std::wstring> previous_;
};

}  // namespace vantrel::testing
