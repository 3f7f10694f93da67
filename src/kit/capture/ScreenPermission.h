#pragma once

namespace lumenframe {

// Screen-capture access. X11 has no such permission: access is granted whenever this process may
// read the screen (it may not as an untrusted remote client, nor outside an X11 session).
namespace ScreenPermission {

bool granted();
// There is no prompt to show; asks again and answers as `granted`.
bool request();
// There is no settings pane for it; does nothing.
void openSettings();

} // namespace ScreenPermission

} // namespace lumenframe
