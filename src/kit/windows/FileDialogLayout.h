#pragma once

// Qt's own file dialog opens small, with its list's columns at fixed widths: capture names, sizes,
// types and dates were cut mid-word. Here it opens where a file list reads whole.

class QFileDialog;

namespace lumenframe::FileDialogLayout {

// Wide and high enough for a folder of captures, within the screen it opens on.
constexpr int readableWidth = 960;
constexpr int readableHeight = 600;

// Sizes `dialog` (before it is opened) and lets its list give sizes, types and dates the width of
// their longest entry and names the rest. A desktop's own dialog is left as it is.
void makeReadable(QFileDialog *dialog);

} // namespace lumenframe::FileDialogLayout
