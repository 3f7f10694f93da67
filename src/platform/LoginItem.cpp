#include "LoginItem.h"

#include "LocalFiles.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>

namespace lumenframe {

namespace {

// The running executable; /proc/self/exe also holds when argv[0] is a bare name.
QString runningExecutable()
{
    const QString self = QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath();
    return self.isEmpty() ? QCoreApplication::applicationFilePath() : self;
}

// The value of a key in the [Desktop Entry] group, or nothing.
std::optional<QString> desktopEntryValue(const QByteArray &contents, const QByteArray &key)
{
    bool inMainGroup = false;
    for (const QByteArray &raw : contents.split('\n')) {
        const QByteArray line = raw.trimmed();
        if (line.startsWith('[')) {
            inMainGroup = line == "[Desktop Entry]";
            continue;
        }
        if (!inMainGroup || line.startsWith('#')) continue;
        const int eq = line.indexOf('=');
        if (eq <= 0 || line.left(eq).trimmed() != key) continue;
        return QString::fromUtf8(line.mid(eq + 1).trimmed());
    }
    return std::nullopt;
}

} // namespace

QString desktopExecQuoted(const QString &program)
{
    static const QString reserved = QStringLiteral(" \t\n\"'\\><~|&;$*?#()`");
    // A literal percent sign is doubled: single ones introduce field codes.
    QString path = program;
    path.replace(u'%', QStringLiteral("%%"));
    bool needsQuotes = false;
    for (QChar c : path)
        needsQuotes = needsQuotes || reserved.contains(c);
    if (!needsQuotes) return path;
    QString quoted;
    for (QChar c : path) {
        if (c == u'"' || c == u'`' || c == u'$' || c == u'\\') quoted += u'\\';
        quoted += c;
    }
    // Backslashes are unescaped once more when the desktop file's string is read.
    quoted.replace(u'\\', QStringLiteral("\\\\"));
    return u'"' + quoted + u'"';
}

LoginItem &LoginItem::mainApp()
{
    static XdgAutostartLoginItem item(XdgAutostartLoginItem::defaultEntryPath(), runningExecutable());
    return item;
}

XdgAutostartLoginItem::XdgAutostartLoginItem(QString entryPath, QString executable)
    : m_entryPath(std::move(entryPath)), m_executable(std::move(executable))
{
}

QString XdgAutostartLoginItem::defaultEntryPath()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
           QStringLiteral("/autostart/lumenframe.desktop");
}

LoginItem::Status XdgAutostartLoginItem::status() const
{
    // Only a regular file is read (links followed): the desktop reads nothing else either, and a FIFO in
    // its place would keep the open waiting for a writer that never comes.
    const auto read = LocalFiles::readRegularFileThroughLinks(m_entryPath);
    if (!read) return Status::notRegistered;
    const QByteArray &contents = *read;
    if (desktopEntryValue(contents, "Hidden").value_or(QString()).compare(u"true", Qt::CaseInsensitive) == 0)
        return Status::notRegistered;
    if (desktopEntryValue(contents, "X-GNOME-Autostart-enabled")
            .value_or(QString())
            .compare(u"false", Qt::CaseInsensitive) == 0)
        return Status::notRegistered;
    return Status::enabled;
}

std::optional<QString> XdgAutostartLoginItem::registerItem()
{
    const QString folder = QFileInfo(m_entryPath).absolutePath();
    if (!QDir().mkpath(folder)) return QStringLiteral("Could not create the folder “%1”.").arg(folder);
    // Anything but a regular file in the entry's place (a FIFO, a device) is replaced, not written into.
    if (LocalFiles::isOtherThanRegularFile(m_entryPath) && !QFile::remove(m_entryPath))
        return QStringLiteral("Could not replace “%1”.").arg(m_entryPath);
    QSaveFile file(m_entryPath);
    if (!file.open(QIODevice::WriteOnly))
        return QStringLiteral("Could not write “%1”: %2").arg(m_entryPath, file.errorString());
    const QString entry = QStringLiteral("[Desktop Entry]\n"
                                         "Type=Application\n"
                                         "Name=Lumenframe\n"
                                         "Comment=Screenshots, annotations and screen recordings\n"
                                         "Exec=%1\n"
                                         "Icon=lumenframe\n"
                                         "Terminal=false\n"
                                         "NoDisplay=true\n"
                                         "X-GNOME-Autostart-enabled=true\n")
                              .arg(desktopExecQuoted(m_executable));
    file.write(entry.toUtf8());
    if (!file.commit()) return QStringLiteral("Could not write “%1”: %2").arg(m_entryPath, file.errorString());
    return std::nullopt;
}

std::optional<QString> XdgAutostartLoginItem::unregisterItem()
{
    QFile file(m_entryPath);
    if (!file.exists()) return std::nullopt;
    if (!file.remove()) return QStringLiteral("Could not remove “%1”: %2").arg(m_entryPath, file.errorString());
    return std::nullopt;
}

} // namespace lumenframe
