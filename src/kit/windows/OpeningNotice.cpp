/*
 * Builds a fixed-size, frameless panel with a heading, a file-name line and a busy bar, and places
 * it in the middle of the primary screen. The caller passes a name and a waiting count to
 * setFile(), which strips direction controls and shows a version cut to fit. The uncut text goes
 * to the tool tip and to m_fileText, which fileText() returns.
 */
#include "windows/OpeningNotice.h"

#include "theme/HUDLabel.h"
#include "theme/Theme.h"
#include "theme/ToolTips.h"

#include "ShownText.h"

#include <QGuiApplication>
#include <QLabel>
#include <QPainter>
#include <QProgressBar>
#include <QScreen>
#include <QVBoxLayout>

namespace lumenframe {

OpeningNotice::OpeningNotice(QWidget *parent)
    : QWidget(parent, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::WindowDoesNotAcceptFocus)
{
    setObjectName(QStringLiteral("openingNotice"));
    setAttribute(Qt::WA_ShowWithoutActivating);
    setWindowTitle(QStringLiteral("Opening"));
    setFixedSize(panelSize);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(18, 14, 18, 16);
    layout->setSpacing(8);
    layout->addWidget(new HUDLabel(QStringLiteral("Opening"), HUD::cyan(), 10.5, QFont::DemiBold, this));
    m_file = new QLabel(this);
    QPalette palette = m_file->palette();
    palette.setColor(QPalette::WindowText, HUD::text());
    m_file->setPalette(palette);
    m_file->setTextFormat(Qt::PlainText);
    layout->addWidget(m_file);
    // No fraction is known while a picture decodes: the bar only shows that work goes on.
    auto *busy = new QProgressBar(this);
    busy->setRange(0, 0);
    busy->setTextVisible(false);
    busy->setFixedHeight(4);
    layout->addWidget(busy);
    // Without a primary screen the panel keeps its default position. Otherwise its top left corner
    // lies 180 left of and 46 above the centre, half of 360 by 92.
    if (const QScreen *screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - QPoint(panelSize.width() / 2, panelSize.height() / 2));
}

void OpeningNotice::setFile(const QString &name, qsizetype waiting)
{
    // A name's direction controls would turn the words after it around.
    QString text = QStringLiteral("“%1”").arg(ShownText::withoutDirectionControls(name));
    if (waiting > 0) text += QStringLiteral(" and %1 more").arg(waiting);
    // The 36 is the layout's left and right margins of 18, which leaves 324 for the text.
    m_file->setText(m_file->fontMetrics().elidedText(text, Qt::ElideMiddle, panelSize.width() - 36));
    m_file->setToolTip(ToolTips::plain(text));
    m_fileText = text;
}

QString OpeningNotice::fileText() const { return m_fileText; }

void OpeningNotice::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), HUD::void_());
    painter.setPen(HUD::line());
    // Moving half a pixel inwards puts the one-wide pen on pixel centres, so the outline stays
    // sharp and inside the panel.
    painter.drawRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5));
}

} // namespace lumenframe
