/*
 * Builds and paints the notice about a held-back shortcut proposal. The constructor lays
 * everything out once: a warning triangle beside a heading and the proposal's message, and below
 * them a row of three buttons that run the caller's callbacks. The widget changes nothing itself
 * when a button is clicked, so applying, dropping or closing is left to those callbacks. The frame
 * is painted by hand around the layout, so the margins in the constructor and the insets in
 * paintEvent must agree.
 */
#include "windows/settings/ShortcutAcknowledgement.h"

#include "theme/BracketCorners.h"
#include "theme/HUDButtonStyle.h"
#include "theme/HUDDraw.h"
#include "theme/HUDLabel.h"
#include "theme/HUDSymbols.h"
#include "theme/Theme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

namespace lumenframe {
namespace {

// The warning triangle beside the notice's text.
class WarningSymbol : public QWidget {
public:
    // One point taller than wide: the symbol is centred at y = 1 + 8, one point lower than in a 16
    // by 16 box.
    explicit WarningSymbol(QWidget *parent) : QWidget(parent) { setFixedSize(16, 16 + 1); }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        HUDSymbols::paint(painter, QStringLiteral("exclamationmark.triangle"), QPointF(8, 1 + 8), 13, HUD::warm(),
                          QFont::DemiBold);
    }
};

} // namespace

// The message is read from the proposal here and not again, so a changed proposal needs a new
// notice.
ShortcutAcknowledgement::ShortcutAcknowledgement(const PendingShortcuts &pending, std::function<void()> onOpenSettings,
                                                 std::function<void()> onConfirm, std::function<void()> onCancel,
                                                 QWidget *parent)
    : QWidget(parent)
{
    auto *column = new QVBoxLayout(this);
    // The brackets sit 3 points outside the notice: the widget keeps room for them.
    constexpr int outset = 4;
    // 18 on each side: 4 up to the painted box, then 14 between its border and the content.
    column->setContentsMargins(14 + outset, 14 + outset, 14 + outset, 14 + outset);
    column->setSpacing(12);

    auto *top = new QHBoxLayout;
    top->setSpacing(10);
    // Aligned to the top, so the triangle stays beside the heading when the message wraps over
    // several lines.
    top->addWidget(new WarningSymbol(this), 0, Qt::AlignTop);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(6);
    texts->addWidget(
        new HUDLabel(QStringLiteral("Desktop shortcut still on"), HUD::warm(), 10.5, QFont::DemiBold, this));
    auto *message = new QLabel(pending.message(), this);
    message->setWordWrap(true);
    message->setFont(HUD::mono(12, QFont::Normal));
    QPalette palette = message->palette();
    palette.setColor(QPalette::WindowText, HUD::text());
    message->setPalette(palette);
    texts->addWidget(message);
    top->addLayout(texts, 1);
    column->addLayout(top);

    auto *buttons = new QHBoxLayout;
    buttons->setSpacing(8);
    const auto addButton = [&](const QString &title, HUDButtonStyle::Kind kind, std::function<void()> action) {
        auto *button = new HUDButtonBody(title, HUDButtonStyle(kind, true), this);
        // Calling an empty std::function throws, so a button without a callback does nothing.
        connect(button, &QAbstractButton::clicked, this, [action] {
            if (action) action();
        });
        // Kept in the order of the calls below: settings, confirm, cancel. Callers of buttons()
        // see that order.
        m_buttons << button;
        buttons->addWidget(button);
    };
    addButton(QStringLiteral("Open Keyboard Settings"), HUDButtonStyle::Kind::standard, std::move(onOpenSettings));
    addButton(QStringLiteral("I've turned it off"), HUDButtonStyle::Kind::primary, std::move(onConfirm));
    buttons->addStretch(1);
    addButton(QStringLiteral("Cancel"), HUDButtonStyle::Kind::ghost, std::move(onCancel));
    column->addLayout(buttons);
}

void ShortcutAcknowledgement::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The inset is the constructor's outset; change both together.
    const QRectF box = QRectF(rect()).adjusted(4, 4, -4, -4);
    HUDDraw::fill(painter, box, 2, HUD::at(HUD::warm(), 0.07));
    HUDDraw::strokeInside(painter, box, 2, 1, HUD::at(HUD::warm(), 0.5));
    // The brackets' box ends 4 - 3 = 1 point inside the widget, which leaves room for the line's
    // width.
    BracketCorners(6).stroke(painter, box.adjusted(-3, -3, 3, 3), HUD::warm(), 1.25);
}

} // namespace lumenframe
