#pragma once

// The general pasteboard: the desktop's clipboard. Every write replaces what was there before.

#include "NewestOnly.h"

#include <QByteArray>
#include <QString>

namespace lumenframe::platform::Pasteboard {

// Work that writes to the clipboard once it is ready (a render, an encode): only the newest counts.
// Any write to the clipboard meanwhile, this application's or another program's, supersedes it too,
// so the newest press always wins. Interface thread only; needs the application object.
NewestOnly &pending();

// Exactly these PNG bytes, as the one type "image/png".
void setPng(const QByteArray &png);

// One item holding the PNG bytes and, when the PNG decodes, the same picture as TIFF.
void setImage(const QByteArray &png);

void setText(const QString &text);

} // namespace lumenframe::platform::Pasteboard
