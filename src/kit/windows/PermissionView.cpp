/*
 * Lays out a page that reports whether the screen can be read, explains why it might not be, and
 * offers a button to check again. The constructor builds the page from the granted flag and the
 * static text functions; the flag has no setter, so a view keeps the answer it was created with. A
 * press of the button goes out through the onCheck callback. The dot grid and the corner brackets
 * sit outside the layout, one behind it and one in front, and resizeEvent() stretches them over
 * the page.
 */
#include "windows/PermissionView.h"

#include "theme/BracketCorners.h"
#include "theme/DotGrid.h"
#include "theme/HUDButtonStyle.h"
#include "theme/HUDDraw.h"
#include "theme/HUDLabel.h"
#include "theme/Theme.h"
#include "windowbase/SmallViews.h"

#include <QBoxLayout>
#include <QLabel>
#include <QPainter>

namespace lumenframe {

namespace {

// Makes a label owned by its parent and coloured through the palette. The plain text format keeps
// Qt from reading a string with angle brackets as rich text.
QLabel *text(const QString &string, qreal size, QFont::Weight weight, const QColor &color, QWidget *parent)
{
    auto *label = new QLabel(string, parent);
    label->setFont(HUD::mono(size, weight));
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, color);
    label->setPalette(palette);
    label->setTextFormat(Qt::PlainText);
    return label;
}

// A step's number in its outlined 20-point box.
class StepNumber : public QWidget {
public:
    StepNumber(const QString &number, QWidget *parent) : QWidget(parent), m_number(number) { setFixedSize(20, 20); }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        HUDDraw::strokeInside(painter, QRectF(rect()), 2, 1, HUD::at(HUD::cyan(), 0.5));
        HUDDraw::text(painter, QRectF(rect()), m_number, HUD::mono(10.5, QFont::DemiBold), HUD::cyan());
    }

private:
    QString m_number;
};

} // namespace

QString PermissionView::label(bool granted)
{
    return granted ? QStringLiteral("Screen access on") : QStringLiteral("Screen access needed");
}

QString PermissionView::title(bool granted)
{
    return granted ? QStringLiteral("You're set.") : QStringLiteral("Let Lumenframe see your screen");
}

QString PermissionView::explanation()
{
    return QStringLiteral("X11 shows the screen only to trusted clients. Over an untrusted connection (ssh -X, or a "
                          "sandbox's X proxy) the X server refuses to hand Lumenframe the screen's pixels. Start it "
                          "on a trusted connection, then check again. Captures stay on this computer until you upload "
                          "them.");
}

// The constructor numbers these by position, starting from 1, so their order here is the order
// shown.
QStringList PermissionView::steps()
{
    return {QStringLiteral("Quit Lumenframe"), QStringLiteral("Start it in your desktop session, or over ssh -Y"),
            QStringLiteral("Check again")};
}

// X11 has no settings pane for screen access, so the guide has no button to open one.
PermissionView::PermissionView(bool granted, std::function<void()> /*onOpenSettings*/, std::function<void()> onCheck,
                               QWidget *parent)
    : QWidget(parent), m_granted(granted)
{
    setMinimumSize(minimumWidth, minimumHeight);
    auto *grid = new DotGrid(18, HUD::at(HUD::gridDot(), 0.5), this);
    grid->lower();

    const QColor tone = granted ? HUD::green() : HUD::warm();
    auto *stack = new QVBoxLayout(this);
    stack->setContentsMargins(28, 28 + 18, 28, 28);
    stack->setSpacing(18);

    auto *header = new QHBoxLayout;
    header->setSpacing(12);
    header->addWidget(new ReticleMark(26, tone, this), 0, Qt::AlignVCenter);
    auto *heading = new QVBoxLayout;
    heading->setSpacing(4);
    heading->addWidget(new HUDLabel(label(granted), tone, 11, QFont::DemiBold, this));
    heading->addWidget(text(title(granted), 19, QFont::Light, HUD::text(), this));
    header->addLayout(heading);
    header->addStretch(1);
    stack->addLayout(header);

    QLabel *body = text(explanation(), 12.5, QFont::Normal, HUD::textSecondary(), this);
    body->setWordWrap(true);
    stack->addWidget(body);

    auto *list = new QVBoxLayout;
    list->setSpacing(8);
    int n = 1;
    for (const QString &step : steps()) {
        auto *row = new QHBoxLayout;
        row->setSpacing(10);
        row->addWidget(new StepNumber(QString::number(n++), this));
        row->addWidget(text(step, 12.5, QFont::Medium, HUD::text(), this));
        row->addStretch(1);
        list->addLayout(row);
    }
    stack->addLayout(list);

    auto *buttons = new QHBoxLayout;
    buttons->setSpacing(10 - 2 * HUDButtonStyle::overhang);
    auto *check =
        new HUDButtonBody(QStringLiteral("Check again"), HUDButtonStyle(HUDButtonStyle::Kind::primary, false), this);
    // The lambda holds its own copy of onCheck and skips an empty function, so a view may be built
    // without a callback. With this as the context, the connection ends with the view.
    connect(check, &QAbstractButton::clicked, this, [onCheck] {
        if (onCheck) onCheck();
    });
    buttons->addWidget(check);
    buttons->addStretch(1);
    stack->addLayout(buttons);
    stack->addStretch(1);
    m_check = check;

    auto *corners = new BracketCornersView(14, HUD::at(HUD::cyan(), 0.5), 1.5, 10, this);
    // The brackets cover the whole page in front of the button, so without this attribute they
    // would take its clicks.
    corners->setAttribute(Qt::WA_TransparentForMouseEvents);
    corners->raise();
    // resizeEvent() uses both pointers without a null check, so they must be set before the view
    // is shown and gets its first resize event.
    m_backdrop = grid;
    m_corners = corners;
}

void PermissionView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), HUD::void_());
}

void PermissionView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    m_backdrop->setGeometry(rect());
    m_corners->setGeometry(rect());
}

} // namespace lumenframe
