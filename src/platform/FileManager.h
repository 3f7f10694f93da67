#pragma once

// Showing files in the desktop's file manager.

#include <QString>

namespace lumenframe::FileManager {

// Opens the file's folder in the file manager with the file selected, through the freedesktop
// file-manager interface on the session bus; where no file manager answers there, opens the folder
// with the desktop's default program. Returns at once; nothing is reported.
void showItem(const QString &path);

} // namespace lumenframe::FileManager
