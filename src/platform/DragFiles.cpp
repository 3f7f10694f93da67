#include "DragFiles.h"

#include "RuntimeDirectory.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTimer>

#include <sys/stat.h>

namespace lumenframe::DragFiles {

namespace {

// A folder of ours, never a link: a link in the runtime folder would lead the removal elsewhere.
void removeFolder(const QString &folder)
{
    struct stat st {};
    if (::lstat(QFile::encodeName(folder).constData(), &st) != 0 || !S_ISDIR(st.st_mode)) return;
    QDir(folder).removeRecursively();
}

// Connected once, when the first drag file is written.
void removeAllAtQuit()
{
    static bool connected = false;
    if (connected || !QCoreApplication::instance()) return;
    connected = true;
    QObject::connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, [] { removeAll(); });
}

} // namespace

std::optional<QString> sourceFolder(const QString &group, const QString &own)
{
    const std::optional<QString> folder = privateRuntimeFolder(group);
    if (!folder) return std::nullopt;
    removeAllAtQuit();
    return privateDirectory(*folder + u'/' + own);
}

void removeLater(const QString &folder, std::chrono::milliseconds delay)
{
    if (folder.isEmpty() || !QCoreApplication::instance()) return;
    QTimer::singleShot(delay, QCoreApplication::instance(), [folder] { removeFolder(folder); });
}

void removeAll()
{
    const std::optional<QString> runtime = userRuntimeDirectory();
    if (!runtime) return;
    for (const char *name : {panelFolderName, editorFolderName})
        removeFolder(*runtime + u'/' + QLatin1String(name));
}

} // namespace lumenframe::DragFiles
