#pragma once

// Small views shared by several windows: the reticle emblem, a shortcut as key caps, the account
// badge and the plan chip. Each shows exactly the values it is given and keeps no other state.

#include "Hotkeys.h"
#include "auth/Account.h"
#include "theme/HUDChip.h"

#include <QColor>
#include <QStringList>
#include <QWidget>

#include <optional>

class QPainter;

namespace lumenframe {

// The application's emblem: corner brackets around a glowing dot, in an s × s frame.
class ReticleMark : public QWidget {
    Q_OBJECT
public:
    static constexpr qreal defaultSize = 16;

    explicit ReticleMark(qreal size = defaultSize, const QColor &color = QColor(), QWidget *parent = nullptr);

    qreal markSize() const { return m_size; }
    QColor color() const { return m_color; }

    static qreal armLength(qreal size) { return 0.32 * size; }
    static qreal lineWidth(qreal size);
    static qreal dotDiameter(qreal size) { return 0.24 * size; }
    static qreal glowRadius(qreal size) { return 0.12 * size; }
    // Room beyond the frame for the outer half of the bracket stroke.
    static int overhang(qreal size);

    // Draws the mark in the s × s square `frame`.
    static void paint(QPainter &painter, const QRectF &frame, const QColor &color);

    QRectF frameRect() const;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    qreal m_size;
    QColor m_color;
};

// A shortcut as a row of key caps: the modifiers ⌃ ⌥ ⇧ ⌘ that are set, in that order, then the key.
class ShortcutKeys : public QWidget {
    Q_OBJECT
public:
    static constexpr int spacing = 3;

    explicit ShortcutKeys(const KeyCombo &combo, QWidget *parent = nullptr);

    KeyCombo combo() const { return m_combo; }

    // The caps' texts in the desktop's notation: the modifiers, then the key ("Ctrl" "Alt" "4").
    static QStringList glyphs(const KeyCombo &combo);

private:
    KeyCombo m_combo;
};

// A square badge of the account's initials (a person symbol when signed out), cyan for a pro plan
// and grey otherwise, with corner brackets just outside it.
class AccountBadge : public QWidget {
    Q_OBJECT
public:
    static constexpr qreal defaultSize = 36;
    static constexpr qreal bracketOutset = 2.5;
    static constexpr qreal bracketWidth = 1.25;

    explicit AccountBadge(const std::optional<Account> &account = std::nullopt, qreal size = defaultSize,
                          QWidget *parent = nullptr);

    const std::optional<Account> &account() const { return m_account; }
    qreal badgeSize() const { return m_size; }

    static QColor tint(const std::optional<Account> &account);
    static qreal initialsSize(qreal size) { return 0.36 * size; }
    static qreal symbolSize(qreal size) { return 0.4 * size; }
    static qreal armLength(qreal size) { return 0.22 * size; }
    static constexpr int overhang = 4;

    static void paint(QPainter &painter, const QRectF &frame, const std::optional<Account> &account);

    QRectF frameRect() const;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    std::optional<Account> m_account;
    qreal m_size;
};

// The account's plan as a chip: cyan "PRO" or "PRO · LIFETIME" for a pro plan, grey otherwise.
class PlanChip : public HUDChip {
    Q_OBJECT
public:
    explicit PlanChip(const Account &account, QWidget *parent = nullptr);

    static QColor tintFor(const Account &account);
    static QString accessibilityLabel(const Account &account);
};

} // namespace lumenframe
