#pragma once

// Text from outside the application (the service's words, names of files and folders) in the form a
// view may show it. Such text can be long beyond what any view holds, and it can carry the characters
// that only steer the direction of text, which would turn the words around it.

#include <QList>
#include <QString>
#include <QStringView>

namespace lumenframe::ShownText {

// `text` without the characters that only steer direction (embeddings, overrides, isolates and the
// direction marks), so that it reads as it is written and a right-to-left override cannot make "gnp.exe"
// read "exe.png" or turn the rest of a sentence around. Letters of right-to-left scripts keep their
// own direction.
QString withoutDirectionControls(QStringView text);

// The start of `text`: at most `most` user-perceived characters (graphemes), so that no cut falls
// inside a surrogate pair or between a letter and its marks. Only the start of a long text is looked
// at, however long it is.
struct Start {
    QString text;
    bool cut = false;
};
Start start(QStringView text, qsizetype most);
// The end of `text` the same way: at most its last `most` graphemes.
Start end(QStringView text, qsizetype most);

// Where each grapheme of `text` begins, and its end: 0, …, text.size().
QList<qsizetype> graphemeBounds(QStringView text);

} // namespace lumenframe::ShownText
