// The folders that hold the installed agent and its log under ProgramData: created or
// taken over so only LocalSystem and Administrators can change them, and removed
// without following links.
#pragma once

#include <filesystem>
#include <functional>
#include <span>
#include <vector>

#include "base/unique_handle.h"

namespace vantrel {

// Owner and protected DACL of every folder from ProgramData\Vantrel down: only
// LocalSystem and Administrators may change anything, Users may read and run.
inline constexpr wchar_t agent_folder_sddl[] = L"O:BAD:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)(A;OICI;GRGX;;;BU)";

// A chain of folders that belongs to Administrators with the agent's protected DACL,
// held open without delete sharing so none can be renamed or swapped for a link while the
// installer writes inside. Owned by one installation on one thread.
class SecuredAgentFolder {
public:
    // Creates the missing folders of `chain` (outermost first, each directly inside the
    // one before, the parent of the first trusted) with the agent's owner and DACL, and
    // takes over those that exist: a standard user may have made them first. Whatever
    // such a user could have left inside is made harmless: entries inherit the new DACL
    // and belong to Administrators, and links or hard-linked files are removed (the link,
    // never its target). Throws std::runtime_error "The Agent service folder is a link"
    // when a folder of the chain is a link (junction, symbolic link, other reparse point)
    // or no folder; "create_directories" (std::filesystem::filesystem_error), "Convert
    // service binary ACL failed" or "Set service binary ACL failed" otherwise.
    static SecuredAgentFolder secure(std::span<const std::filesystem::path> chain);

    const std::filesystem::path& folder() const noexcept { return folder_; }  // the innermost

private:
    std::vector<UniqueFileHandle> pinned_;
    std::filesystem::path folder_;
};

// Called with each folder of a removal once its entries are listed, before any of them
// goes; tests use the moment to try to swap the folder for a link.
using FolderListed = std::function<void(const std::filesystem::path& folder)>;

// Removes `folder` with everything inside it. Links are removed themselves, never what
// they lead to; a folder that is a link loses only the link. Every folder stays open
// without delete sharing while its entries go, so a link swapped in during the walk is
// never followed. A missing entry is no error; a folder still not empty or access denied
// is tried again, up to 10 attempts in all, after which a std::system_error "Remove Agent
// service directory failed" carries the code.
void remove_agent_folder(const std::filesystem::path& folder, const FolderListed& on_listed = {});

}  // namespace vantrel
