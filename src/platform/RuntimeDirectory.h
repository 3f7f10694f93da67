#pragma once

#include <QString>

#include <optional>

namespace lumenframe {

// A folder only the current user can enter, for sockets, locks and short-lived files: $XDG_RUNTIME_DIR
// when it is an absolute folder owned by the user with no access for others, else homeRuntimeDirectory().
// Never a name in a folder other users can write to.
std::optional<QString> userRuntimeDirectory();

// "~/.cache/lumenframe/runtime-<host>", created with mode 0700 (its parents too, when missing), and
// refused when it is a link, not ours, or open to others and cannot be closed, or when a folder on
// the way is not the user's or others may write to it.
std::optional<QString> homeRuntimeDirectory();

// The same checks for a given folder (creating it when missing): the folder's path, or nothing.
std::optional<QString> privateDirectory(const QString &path);

// The folder `name` inside userRuntimeDirectory(), with the same checks: where dragged files are written.
std::optional<QString> privateRuntimeFolder(const QString &name);

} // namespace lumenframe
