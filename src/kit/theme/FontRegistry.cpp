/*
 * Finds the bundled font files and registers them with Qt for this process. The parameterless
 * entry point builds the folder list from the environment and the executable's place, then passes
 * it with the real font functions to the general form, which stops at the first folder holding
 * files. The font database needs a QGuiApplication, so create that first.
 */
#include "theme/FontRegistry.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QFontDatabase>

namespace lumenframe::FontRegistry {

namespace {

struct Face {
    const char *style;
    QFont::Weight weight;
};

// Folds Qt's weights onto five faces; style name and weight come from the same entry and so stay
// in step. ExtraBold gives Bold, and an unnamed weight such as 350 gives Regular.
Face faceFor(QFont::Weight weight)
{
    switch (weight) {
    case QFont::ExtraLight:
    case QFont::Thin:
    case QFont::Light:
        return {"ExtraLight", QFont::ExtraLight};
    case QFont::Medium:
        return {"Medium", QFont::Medium};
    case QFont::DemiBold:
        return {"SemiBold", QFont::DemiBold};
    case QFont::Bold:
    case QFont::ExtraBold:
    case QFont::Black:
        return {"Bold", QFont::Bold};
    default:
        return {"Regular", QFont::Normal};
    }
}

} // namespace

QString postScriptName(QFont::Weight weight)
{
    return QStringLiteral("JetBrainsMono-") + QString::fromLatin1(faceFor(weight).style);
}

QString styleName(QFont::Weight weight) { return QString::fromLatin1(faceFor(weight).style); }

QFont::Weight faceWeight(QFont::Weight weight) { return faceFor(weight).weight; }

bool faceAvailable(QFont::Weight weight)
{
    return QFontDatabase::styles(QString::fromLatin1(family)).contains(styleName(weight));
}

QString executablePath()
{
    const QFileInfo self(QStringLiteral("/proc/self/exe"));
    QString path = self.canonicalFilePath();
    // canonicalFilePath is empty when the file does not exist, as on a system without /proc.
    if (path.isEmpty()) path = QFileInfo(QCoreApplication::applicationFilePath()).canonicalFilePath();
    return path;
}

// For /opt/app/bin/lumenframe the list after the variable is /opt/app/share/lumenframe/fonts,
// /opt/app/bin/Resources/Fonts, /opt/app/Resources/Fonts, /opt/Resources/Fonts and so on upwards.
// Order matters, since the first folder with files wins.
QStringList candidateDirectories(const std::optional<QString> &fontsVariable, const QString &executablePath)
{
    QStringList folders;
    if (fontsVariable) folders << *fontsVariable;
    if (executablePath.isEmpty()) return folders;
    // Pure path arithmetic: the folders need not exist.
    QString dir = QFileInfo(executablePath).absolutePath();
    folders << QDir::cleanPath(dir + QStringLiteral("/../share/lumenframe/fonts"));
    for (int level = 0; level < 6; ++level) {
        folders << QDir::cleanPath(dir + QStringLiteral("/Resources/Fonts"));
        dir = QFileInfo(dir).absolutePath();
    }
    return folders;
}

QStringList candidateDirectories()
{
    std::optional<QString> variable;
    // A variable set to nothing still adds an empty entry, which trueTypeFiles answers with no
    // files.
    if (qEnvironmentVariableIsSet("LUMENFRAME_FONTS")) variable = qEnvironmentVariable("LUMENFRAME_FONTS");
    return candidateDirectories(variable, executablePath());
}

QStringList trueTypeFiles(const QString &folder)
{
    // An empty path would name the working folder.
    if (folder.isEmpty()) return {};
    const QDir dir(folder);
    if (!dir.exists()) return {};
    QStringList files;
    const auto entries = dir.entryInfoList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
    for (const QFileInfo &entry : entries) {
        if (entry.suffix().toLower() == QLatin1String("ttf")) files << entry.absoluteFilePath();
    }
    return files;
}

Registration registerBundledFonts(const QStringList &candidates, const std::function<bool()> &regularAvailable,
                                  const std::function<bool(const QString &)> &registerFile)
{
    Registration result;
    if (regularAvailable()) {
        result.alreadyAvailable = true;
        return result;
    }
    for (const QString &folder : candidates) {
        const QStringList files = trueTypeFiles(folder);
        if (files.isEmpty()) continue;
        result.folder = folder;
        result.files = files;
        for (const QString &file : files) {
            if (registerFile(file)) ++result.accepted;
        }
        // Stops even if every file here was refused; later folders are not tried, so faces from
        // two folders never mix.
        break;
    }
    return result;
}

// Qt returns -1 on failure, otherwise an id. The id is not kept, so the font stays registered
// while the application runs.
bool registerFontFile(const QString &path) { return QFontDatabase::addApplicationFont(path) >= 0; }

Registration registerBundledFonts()
{
    return registerBundledFonts(
        candidateDirectories(), [] { return faceAvailable(QFont::Normal); }, &registerFontFile);
}

} // namespace lumenframe::FontRegistry
