// Deleting version backups: the oldest versions, up to a chosen one, leave
// UNPATCH.INI's list of applied versions and their folders go.
#pragma once

#include <string>
#include <vector>

#include "version_key.h"

namespace rvputil {

// Deletes the backups of the versions 0 to selected (oldest first): each is
// first marked REMOVED in UNPATCH.INI (under its unsanitized key), then its
// directory "<program dir><sanitized key>" is deleted and the outcome
// logged. program_dir ends in '\'. Returns 0 when every directory went, 1
// otherwise.
int delete_backups(const std::string& program_dir, const std::string& unpatch_ini, const VersionList& versions,
                   int selected);

}  // namespace rvputil
