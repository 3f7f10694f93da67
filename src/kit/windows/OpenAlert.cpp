#include "windows/OpenAlert.h"

#include "ShownText.h"

#include <QApplication>
#include <QFontMetrics>
#include <QGridLayout>
#include <QGuiApplication>
#include <QLabel>
#include <QMessageBox>
#include <QScreen>
#include <QSpacerItem>

#include <algorithm>

namespace lumenframe {

namespace {

const QString captureFailed = QStringLiteral("Capture failed");
// Room a window manager's title bar takes besides the title: the window's icon and its three buttons,
// with their margins (openbox, GNOME and KDE all stay within this).
constexpr int titleBarChrome = 150;
// A reason reads on two or three lines at most at this width; longer file names wrap.
constexpr int comfortableTextWidth = 520;

} // namespace

int OpenAlert::minimumWidth(const QString &title)
{
    QFont titleFont = QApplication::font();
    titleFont.setBold(true);
    return QFontMetrics(titleFont).horizontalAdvance(title) + titleBarChrome;
}

int OpenAlert::textWidth(const QString &text, const QFont &font)
{
    int width = std::min(QFontMetrics(font).horizontalAdvance(text) + 1, comfortableTextWidth);
    if (const QScreen *screen = QGuiApplication::primaryScreen())
        width = std::min(width, screen->availableGeometry().width() / 2);
    return width;
}

QString OpenAlert::fittedMessage(OpenFailure failure, const QFont &font, int width)
{
    const QFontMetrics metrics(font);
    const QString name = ShownText::withoutDirectionControls(failure.name);
    // The quotes stay with the name's first and last words.
    const int room = width - metrics.horizontalAdvance(QStringLiteral("“”")) - 2;
    const QStringList words = name.split(u' ');
    if (std::any_of(words.begin(), words.end(), [&](const QString &w) { return metrics.horizontalAdvance(w) > room; }))
        failure.name = metrics.elidedText(name, Qt::ElideMiddle, room);
    return failure.message();
}

QMessageBox *OpenAlert::make(const QList<OpenFailure> &failures)
{
    auto *alert = new QMessageBox(QMessageBox::Warning, captureFailed, captureFailed, QMessageBox::Ok);
    QString text = failures.size() == 1 ? failures.first().message() : OpenFailure::summary(failures.size());
    // File names and the system's reasons are shown as they are: a name that looks like markup is
    // neither rendered nor given live links.
    alert->setTextFormat(Qt::PlainText);
    alert->setInformativeText(text);
    if (failures.size() > 1) alert->setDetailedText(OpenFailure::details(failures));
    alert->setWindowModality(Qt::ApplicationModal);
    alert->setAttribute(Qt::WA_DeleteOnClose);
    alert->setObjectName(QLatin1String(objectName));
    // QMessageBox wraps its informative text as narrowly as its layout allows and leaves the title to
    // the window manager: the text gets the width it reads well at, and a spacer across the whole grid
    // the width the title bar needs.
    if (auto *informative = alert->findChild<QLabel *>(QStringLiteral("qt_msgbox_informativelabel"))) {
        informative->setTextFormat(Qt::PlainText);
        informative->setOpenExternalLinks(false);
        informative->setTextInteractionFlags(Qt::TextSelectableByMouse);
        // Measured in the face the application's style gives it, not the default one.
        informative->ensurePolished();
        const int width = textWidth(text, informative->font());
        // A word of the name wider than the line cannot wrap: the name is cut in the middle.
        if (failures.size() == 1) {
            text = fittedMessage(failures.first(), informative->font(), width);
            alert->setInformativeText(text);
        }
        informative->setMinimumWidth(width);
    }
    if (auto *grid = qobject_cast<QGridLayout *>(alert->layout()))
        grid->addItem(new QSpacerItem(minimumWidth(captureFailed), 0, QSizePolicy::Minimum, QSizePolicy::Fixed),
                      grid->rowCount(), 0, 1, grid->columnCount());
    return alert;
}

} // namespace lumenframe
