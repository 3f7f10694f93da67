#pragma once

// The files that captures are dragged out as. Each drag source (a capture panel, an editor) writes
// into a folder of its own inside one of the drag folders of the private runtime folder; the folder
// goes when its source closes, and whatever is left goes when the application quits or, after a
// crash, at the next launch.

#include <QString>

#include <chrono>
#include <optional>

namespace lumenframe::DragFiles {

// The capture panels' and the editors' drag folders, inside userRuntimeDirectory().
inline constexpr const char *panelFolderName = "LumenframeDrag";
inline constexpr const char *editorFolderName = "Lumenframe-drag";

// A drop target reads or starts copying the file as the drop lands, which may be after the drag
// has ended; once the source has closed this long, nobody is reading it any more.
inline constexpr std::chrono::milliseconds dropGrace{30'000};

// The private folder `own` inside the drag folder `group`, created when missing; nothing when it
// cannot be made safely (see privateDirectory()). From now on the application's quit removes it.
std::optional<QString> sourceFolder(const QString &group, const QString &own);

// Removes a source's folder and its file after `delay` (on the main thread's event loop).
void removeLater(const QString &folder, std::chrono::milliseconds delay = dropGrace);

// Removes both drag folders with everything in them: at launch, before any drag, and at quit.
void removeAll();

} // namespace lumenframe::DragFiles
