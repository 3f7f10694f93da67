/*
 * Hands addresses to the desktop's default handler and asks the file manager over D-Bus to show a
 * file, falling back to opening its folder.
 */
#include "Workspace.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDesktopServices>
#include <QFileInfo>

namespace lumenframe::platform::Workspace {

bool openURL(const QUrl &url) { return QDesktopServices::openUrl(url); }

void revealFile(const QUrl &file)
{
    const QString service = QStringLiteral("org.freedesktop.FileManager1");
    QDBusConnection bus = QDBusConnection::sessionBus();
    // A manager that isn't running still counts when the bus can start it on demand.
    const bool managerAround = bus.isConnected() && bus.interface() &&
                               (bus.interface()->isServiceRegistered(service).value() ||
                                bus.interface()->activatableServiceNames().value().contains(service));
    if (managerAround) {
        QDBusMessage call = QDBusMessage::createMethodCall(service, QStringLiteral("/org/freedesktop/FileManager1"),
                                                           service, QStringLiteral("ShowItems"));
        // ShowItems expects URIs, so the URL goes in whole rather than as a local path.
        call << QStringList{file.toString()} << QString();
        // Not awaited: the file manager may take its time to start, and there is nothing to report.
        if (bus.send(call)) return;
    }
    // Also reached when the message could not be sent: /home/a/b.png opens /home/a, with nothing
    // selected.
    QDesktopServices::openUrl(QUrl::fromLocalFile(QFileInfo(file.toLocalFile()).absolutePath()));
}

} // namespace lumenframe::platform::Workspace
