#pragma once

// Opening links and showing files the way the desktop does.

#include <QUrl>

namespace lumenframe::platform::Workspace {

// The default browser or viewer for the URL; false when nothing took it.
bool openURL(const QUrl &url);

// Selects the file in a file-manager window (org.freedesktop.FileManager1), else opens the folder
// holding it.
void revealFile(const QUrl &file);

} // namespace lumenframe::platform::Workspace
