#pragma once

// The interface face, JetBrains Mono, in five faces, found in the application's own font folder and
// made available to this process.

#include <QFont>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

namespace lumenframe::FontRegistry {

inline constexpr const char *family = "JetBrains Mono";

// The face that serves a weight: ultra-light, thin and light get ExtraLight; medium Medium; semibold
// SemiBold; bold, heavy and black Bold; regular and every other value (also one between two named
// weights) Regular. Exact comparisons, in that order.
QString postScriptName(QFont::Weight weight);
// The face's style name within the family ("ExtraLight", "Regular", "Medium", "SemiBold", "Bold").
QString styleName(QFont::Weight weight);
// The face's own weight (200, 400, 500, 600 or 700). The family installed by the system also has Thin,
// Light and ExtraBold faces; asking for this weight keeps those out.
QFont::Weight faceWeight(QFont::Weight weight);

// True when the font system knows the face that serves `weight`.
bool faceAvailable(QFont::Weight weight);

// The folders searched for the face files, in order: $LUMENFRAME_FONTS (when set, used unchanged);
// the application's font folder, <folder of the executable>/../share/lumenframe/fonts; then
// "Resources/Fonts" in the executable's folder and in each of its next five parents, nearest first.
QStringList candidateDirectories();
// The same for a given environment value and executable path (the executable's symbolic links
// already resolved).
QStringList candidateDirectories(const std::optional<QString> &fontsVariable, const QString &executablePath);

// The executable's path with symbolic links resolved (/proc/self/exe; argv[0] may be a bare name).
QString executablePath();

// The files of `folder` whose extension, lower-cased, is "ttf", sorted by name. A folder that cannot
// be listed has none.
QStringList trueTypeFiles(const QString &folder);

struct Registration {
    bool alreadyAvailable = false; // the regular face was known before; nothing was looked at
    QString folder;                // the folder whose files were registered, or empty
    QStringList files;             // every file offered to the font system
    int accepted = 0;              // how many of them it took
};

// Offers one face file to the font system for this process; true when it took it.
bool registerFontFile(const QString &path);

// Makes the faces available to this process, once, first thing after launch: nothing when the regular
// face is already known; else every TrueType file of the first candidate folder that has any. A file
// the font system refuses is skipped.
Registration registerBundledFonts();

// The same with its parts given: the candidate folders, the test for an installed regular face, and
// the registration of one file (true when the font system took it).
Registration registerBundledFonts(const QStringList &candidates, const std::function<bool()> &regularAvailable,
                                  const std::function<bool(const QString &)> &registerFile);

} // namespace lumenframe::FontRegistry
