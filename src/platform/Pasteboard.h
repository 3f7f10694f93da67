#pragma once

// The general pasteboard: the desktop's clipboard. Every write replaces what was there before.

#include <QByteArray>
#include <QString>

namespace lumenframe::platform::Pasteboard {

// Exactly these PNG bytes, as the one type "image/png".
void setPng(const QByteArray &png);

// One item holding the PNG bytes and, when the PNG decodes, the same picture as TIFF.
void setImage(const QByteArray &png);

void setText(const QString &text);

} // namespace lumenframe::platform::Pasteboard
