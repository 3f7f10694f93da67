#pragma once

#include <QString>

#include <optional>

namespace lumenframe {

// A folder only the current user can enter, for sockets, locks and short-lived files: $XDG_RUNTIME_DIR
// when it is an absolute folder owned by the user with no access for others, else /tmp/lumenframe-<uid>,
// created with mode 0700 and refused when it is a link, not ours, or open to others and cannot be
// closed. Never a shared fixed name.
std::optional<QString> userRuntimeDirectory();

// The same checks for a given folder (creating it when missing): the folder's path, or nothing.
std::optional<QString> privateDirectory(const QString &path);

} // namespace lumenframe
