// Measures how long resolving an image path takes (the application key of every process
// and connection the agent reports resolves one): an existing executable deep in its folder
// tree, and one whose folders are missing past the first. Not a test: it prints its figures.
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>

#include <windows.h>

#include "agent/identity/canonical_path.h"
#include "base/own_executable.h"

namespace {

constexpr int rounds = 2000;

void measure(const char* name, const std::wstring& path) {
    const auto begin = std::chrono::steady_clock::now();
    std::size_t length = 0;
    for (int round = 0; round < rounds; ++round) {
        length += vantrel::weakly_canonical_path(path).value_or(L"").size();
    }
    const auto took = std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - begin);
    std::printf("%-32s %8.1f us per path (%zu characters)\n", name, took.count() / rounds, length / rounds);
}

}  // namespace

int main() {
    const std::filesystem::path executable = vantrel::module_file_path();
    measure("existing executable", executable.wstring());
    measure("missing folders", (executable.root_path() / L"missing" / L"deeper" / L"app.exe").wstring());
    return 0;
}
