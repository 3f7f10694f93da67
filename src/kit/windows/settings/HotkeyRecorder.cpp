/*
 * Shows an action's shortcut in one row and lets a click ask the recorder to toggle recording. The
 * recorder's changed signal and the settings' hotkeysChanged both lead to refresh, which reads the
 * combination, recording state and message afresh and hands them to the key-cap button and the
 * warning chip. Those two widgets just paint what they were last given. The row itself keeps no
 * copy of that state, so a new source of change has to trigger refresh as well.
 */
#include "windows/settings/HotkeyRecorder.h"

#include "theme/KeyNotation.h"

#include "preferences/AppSettings.h"
#include "theme/BracketCorners.h"
#include "theme/HUDDraw.h"
#include "theme/HUDKbd.h"
#include "theme/HUDLabel.h"
#include "theme/StatusDot.h"
#include "theme/Theme.h"
#include "windowbase/SmallViews.h"
#include "windows/ShortcutRecorder.h"

#include <QAbstractButton>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>

#include <cmath>

namespace lumenframe {
namespace {

constexpr qreal chipTextSize = 11;

// The warm chip: a warn dot and the message on one line.
class WarningChip : public QWidget {
public:
    explicit WarningChip(QWidget *parent) : QWidget(parent) { setFixedHeight(22); }

    QString message() const { return m_message; }
    // The width is 8 on the left, the dot, 6 between, the text and 8 on the right, rounded up so
    // that a fraction does not clip the last letter: a text of 100.3 needs 122.3 plus the dot.
    // paintEvent uses the same insets and font, so the two must change together.
    void setMessage(const QString &message)
    {
        m_message = message;
        setAccessibleName(message);
        const qreal text = HUDDraw::textSize(message, HUD::mono(chipTextSize, QFont::Normal)).width();
        setFixedWidth(int(std::ceil(8 + StatusDot::diameter + 6 + text + 8)));
        update();
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QRectF box = rect();
        HUDDraw::fill(painter, box, 2, HUD::at(HUD::warm(), 0.08));
        HUDDraw::strokeInside(painter, box, 2, 1, HUD::at(HUD::warm(), 0.4));
        StatusDot::paint(painter, QPointF(8 + StatusDot::diameter / 2, box.center().y()), StatusDot::Tone::warn);
        HUDDraw::text(painter, box.adjusted(8 + StatusDot::diameter + 6, 0, -8, 0), m_message,
                      HUD::mono(chipTextSize, QFont::Normal), HUD::warm(), Qt::AlignLeft | Qt::AlignVCenter);
    }

private:
    QString m_message;
};

// The key caps of the current combination, or "Press keys…" while recording, in a box that lights up
// while recording or hovered.
class KeyCapButton : public QAbstractButton {
public:
    // Room around the box for the corner brackets: they are drawn 3 outside it, and the other 2
    // hold their stroke, which the widget's edge would otherwise cut.
    static constexpr int outset = 3 + 2;

    explicit KeyCapButton(QWidget *parent) : QAbstractButton(parent)
    {
        setAttribute(Qt::WA_Hover);
        setFocusPolicy(Qt::NoFocus);
        setToolTip(QStringLiteral("Click, then press a new shortcut · esc cancels"));
    }

    void display(const KeyCombo &combo, bool recording)
    {
        m_combo = combo;
        m_recording = recording;
        updateGeometry();
        update();
    }

    // The box is at least 124 wide: content of 90 gives 106 and stays at 124, while 120.4 gives
    // 136.4 and becomes 137. The outset adds 10 to width and height. Recording changes the
    // content, which is why display calls updateGeometry.
    QSize sizeHint() const override
    {
        qreal content = 0;
        if (m_recording) {
            content = HUDLabel::measure(QStringLiteral("Press keys…"), 10.5, QFont::DemiBold).width();
        } else {
            const QStringList caps = ShortcutKeys::glyphs(m_combo);
            for (const QString &cap : caps)
                content += HUDKbd::measure(cap).width();
            // An empty combination would count −1 gaps, so the number is held at zero or more.
            content += ShortcutKeys::spacing * std::max<qsizetype>(0, caps.size() - 1);
        }
        const int width = std::max(124, int(std::ceil(content + 16)));
        return {width + 2 * outset, 30 + 2 * outset};
    }

protected:
    void enterEvent(QEnterEvent *event) override
    {
        QAbstractButton::enterEvent(event);
        m_hovered = true;
        update();
    }
    void leaveEvent(QEvent *event) override
    {
        QAbstractButton::leaveEvent(event);
        m_hovered = false;
        update();
    }

    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QRectF box = QRectF(rect()).adjusted(outset, outset, -outset, -outset);
        HUDDraw::fill(painter, box, 2, m_recording ? HUD::cyanSurface() : HUD::at(HUD::sunken(), 0.6));
        const QColor border = m_recording ? HUD::cyan() : m_hovered ? HUD::border() : HUD::borderSubtle();
        HUDDraw::strokeInside(painter, box, 2, 1, border);
        if (m_recording || m_hovered) BracketCorners(5).stroke(painter, box.adjusted(-3, -3, 3, 3), HUD::cyan(), 1.25);

        if (m_recording) {
            HUDLabel::paint(painter, box, QStringLiteral("Press keys…"), HUD::cyanText(), 10.5, QFont::DemiBold,
                            Qt::AlignCenter);
            return;
        }
        const QStringList caps = ShortcutKeys::glyphs(m_combo);
        qreal total = 0;
        for (const QString &cap : caps)
            total += HUDKbd::measure(cap).width();
        total += ShortcutKeys::spacing * std::max<qsizetype>(0, caps.size() - 1);
        // Caps and gaps are centred as one block: with the box's middle at 67 and a total of 60,
        // the first cap starts at 37.
        qreal x = box.center().x() - total / 2;
        for (const QString &cap : caps) {
            const QSizeF size = HUDKbd::measure(cap);
            HUDKbd::paint(painter, QRectF(x, box.center().y() - size.height() / 2, size.width(), size.height()), cap);
            x += size.width() + ShortcutKeys::spacing;
        }
    }

    // Clicks count inside the box alone; the margin kept for the brackets does not respond.
    bool hitButton(const QPoint &pos) const override
    {
        return QRectF(rect()).adjusted(outset, outset, -outset, -outset).contains(pos);
    }

private:
    KeyCombo m_combo;
    bool m_recording = false;
    bool m_hovered = false;
};

} // namespace

HotkeyRecorder::HotkeyRecorder(HotkeyAction action, AppSettings &settings, ShortcutRecorder &recorder, QWidget *parent)
    : QWidget(parent), m_action(action), m_settings(settings), m_recorder(recorder)
{
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(12);

    auto *title = new QLabel(action.title(), this);
    title->setFont(HUD::mono(13, QFont::Medium));
    QPalette palette = title->palette();
    palette.setColor(QPalette::WindowText, HUD::text());
    title->setPalette(palette);
    row->addWidget(title);
    row->addStretch(1);
    // The spacer is −4: it takes back part of the row's spacing of 12, to leave 8 after the title.
    row->addSpacing(8 - 12);

    m_chip = new WarningChip(this);
    row->addWidget(m_chip);
    auto *button = new KeyCapButton(this);
    m_button = button;
    row->addWidget(button);
    // The row writes nothing: the recorder decides what a click means.
    connect(button, &QAbstractButton::clicked, this, [this] { m_recorder.toggle(m_action); });

    connect(&recorder, &ShortcutRecorder::changed, this, &HotkeyRecorder::refresh);
    connect(&settings, &AppSettings::hotkeysChanged, this, &HotkeyRecorder::refresh);
    // The signals report later changes, so the first state is fetched here, once the chip and the
    // button exist.
    refresh();
}

bool HotkeyRecorder::isRecording() const { return m_recorder.recording() == m_action; }

QString HotkeyRecorder::shownMessage(const QString &message)
{
    // Ctrl+Space switches the input method on Linux desktops; there is no search program behind it.
    static const QString search = QStringLiteral("Spotlight (⌘Space)");
    // The search text has the raw ⌘ spelling, so it is replaced in the untouched message, ahead of
    // KeyNotation::inText.
    QString shown = message;
    shown.replace(search, QStringLiteral("Input method (⌘Space)"));
    return KeyNotation::inText(shown);
}

std::optional<QString> HotkeyRecorder::chipMessage() const
{
    // An error for this action comes first and shows during a recording too. A warning is about
    // the stored combination, so it waits until this row is not recording; with neither, the
    // result is empty and the chip hides.
    const auto error = m_recorder.errors().find(m_action);
    if (error != m_recorder.errors().end()) return shownMessage(error->second);
    if (!isRecording()) {
        if (const std::optional<QString> warning = m_recorder.warning(m_action)) return shownMessage(*warning);
    }
    return std::nullopt;
}

void HotkeyRecorder::refresh()
{
    const KeyCombo combo = m_settings.combo(m_action);
    static_cast<KeyCapButton *>(m_button)->display(combo, isRecording());
    // Named by the stored combination, also while a new one is being recorded.
    m_button->setAccessibleName(m_action.title() + QStringLiteral(" shortcut ") + KeyNotation::text(combo));
    const std::optional<QString> message = chipMessage();
    static_cast<WarningChip *>(m_chip)->setMessage(message.value_or(QString()));
    m_chip->setVisible(message.has_value());
}

} // namespace lumenframe
