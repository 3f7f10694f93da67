#include "windows/AboutBox.h"

#include "BundleInfo.h"
#include "network/Cairnpost.h"
#include "windows/AppKeys.h"

#include <QLabel>
#include <QMessageBox>
#include <QShortcut>

namespace lumenframe::AboutBox {

QString title() { return QStringLiteral("About Lumenframe"); }

QString versionLine()
{
    const QJsonValue build = BundleInfo::value(QStringLiteral("CFBundleVersion"));
    const QString line = QStringLiteral("Version ") + BundleInfo::version();
    // A program built without a build number is one built from the source at hand.
    if (build.isString() && !build.toString().isEmpty())
        return line + QStringLiteral(" (build ") + build.toString() + u')';
    return line + QStringLiteral(" (development build)");
}

QString description()
{
    return QStringLiteral("Screenshots and screen recordings from the tray: mark them up, keep them in Recent, "
                          "share them through Cairnpost.");
}

QString serviceLine() { return QStringLiteral("Service: ") + Cairnpost::origin().toString(); }

QMessageBox *open(QWidget *parent, std::function<void()> openSettings)
{
    auto *box = new QMessageBox(QMessageBox::NoIcon, title(), QString(), QMessageBox::Ok, parent);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setInformativeText(versionLine() + u'\n' + description() + QStringLiteral("\n\n") + serviceLine());
    box->setTextInteractionFlags(Qt::TextSelectableByMouse);
    box->setTextFormat(Qt::RichText);
    box->setText(QStringLiteral("<span style=\"font-size: 18px; font-weight: 600\">Lumenframe</span>"));
    // The service's address comes from the environment: shown as it is, never as markup.
    if (auto *informative = box->findChild<QLabel *>(QStringLiteral("qt_msgbox_informativelabel"))) {
        informative->setTextFormat(Qt::PlainText);
        informative->setOpenExternalLinks(false);
    }
    // Ctrl+W closes it, as it closes the application's other windows.
    auto *close = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_W), box);
    QObject::connect(close, &QShortcut::activated, box, &QMessageBox::close);
    AppKeys::attach(box, std::move(openSettings));
    box->open();
    return box;
}

} // namespace lumenframe::AboutBox
