// An ImagePathResolver that answers from a table instead of the file system.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "agent/identity/lexical_path.h"
#include "agent/policy/image_path_resolver.h"

namespace vantrel::testing {

// Resolves a path to its alias when it has one (looked up by its lexically normal form
// with ASCII letters lowered), else to its lexically normal form, as the file system does
// for files that do not exist. An empty alias stands for a path that leads off the local
// drives. Records every path it is asked about. One test's thread.
class FakeImagePathResolver final : public ImagePathResolver {
public:
    std::optional<std::wstring> resolve(std::wstring_view path) const override {
        asked.emplace_back(path);
        std::wstring normal = lexically_normal_path(path);
        const auto alias = aliases.find(lower_ascii_letters(normal));
        if (alias == aliases.end()) {
            return normal;
        }
        return alias->second.empty() ? std::nullopt : std::optional(alias->second);
    }

    std::map<std::wstring, std::wstring> aliases;  // lowered normal path -> final path, or empty
    mutable std::vector<std::wstring> asked;
};

}  // namespace vantrel::testing
