// How an application is shown and stored: its names, executable, icon, version,
// signature and hosted services, and the fallback names of applications without a file.
// Free of operating-system calls.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "agent/identity/application_key.h"
#include "agent/identity/file_metadata.h"

namespace vantrel {

// A plain record, built afresh for every description. Equal when every field is,
// the services in order and both flags included.
struct ApplicationDescriptor {
    ApplicationKey key;
    std::wstring display_name;  // may stay empty
    std::wstring publisher;     // signer, a fixed text for system keys, or why the process is not identified
    std::wstring image_path;    // executable of the describing process; empty when the agent has none
    std::wstring icon_path;     // PNG file of the icon cache; empty when none
    std::wstring product_version;
    SignatureStatus signature_status = SignatureStatus::unknown;
    std::vector<std::wstring> services;  // display names (or names) of the services in the describing process
    bool metadata_resolved = false;      // the file metadata lookup answered, or there was nothing to look up
    bool icon_resolved = false;          // the icon lookup answered, or there was nothing to look up

    friend bool operator==(const ApplicationDescriptor&, const ApplicationDescriptor&) = default;
};

// The name to show when nothing better is known: the stem of `path`'s file name (without
// a stream suffix and an extension), else a name derived from the descriptor's key
// ("package:", "service:" and the two "system:" keys), else empty.
std::wstring display_name_for_key(const ApplicationDescriptor& descriptor, std::wstring_view path);

}  // namespace vantrel
