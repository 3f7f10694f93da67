#pragma once

// The general pasteboard: the desktop's clipboard. Every write replaces what was there before.
// Interface thread only; needs the application object. The export service is the one writer.

#include "ClipboardItem.h"
#include "NewestOnly.h"

#include <QByteArray>
#include <QString>

namespace lumenframe::platform::Pasteboard {

// Work that writes to the clipboard once it is ready (a render, an encode): only the newest counts.
// Any write to the clipboard meanwhile, this application's or another program's, supersedes it too,
// so the newest press always wins.
NewestOnly &pending();

// One item holding every form the item has.
void set(const ClipboardItem &item);

// Exactly these PNG bytes, as the one type "image/png".
void setPng(const QByteArray &png);

void setText(const QString &text);

// The picture in the PNG as TIFF, where Qt can write TIFF and the PNG decodes; empty otherwise. Any thread.
QByteArray tiffOf(const QByteArray &png);

} // namespace lumenframe::platform::Pasteboard
