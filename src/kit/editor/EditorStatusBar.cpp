/*
 * Builds the editor's bottom line and keeps it in step with the model and its cursor readout. The
 * message group and the tool group share the stretching part of one row, and followFlash shows one
 * and hides the other. The constructor creates the labels, connects the signals to the follow
 * methods, then calls each method once, because several labels start with empty text. Later
 * updates read the model afresh, and nothing here writes to it.
 */
#include "editor/EditorStatusBar.h"

#include "editor/CursorReadout.h"
#include "editor/EditorModel.h"
#include "theme/HUDLabel.h"
#include "theme/HUDTextLine.h"
#include "theme/KeyNotation.h"
#include "theme/Motion.h"
#include "theme/StatusDot.h"
#include "theme/Theme.h"

#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QPainter>
#include <QPropertyAnimation>

#include <cmath>

namespace lumenframe {

namespace {

// A line that gives way: with an Ignored width its text never sets the width of the bar, and
// group() reads that same policy to hand it the spare room.
HUDTextLine *monoText(const QColor &color, QFont::Weight weight, Qt::TextElideMode elide)
{
    auto *label = new HUDTextLine(HUD::mono(10.5, weight), color, elide);
    // Long hints and links are cut (at a word, a link in its middle) rather than widening the window.
    label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    return label;
}

// Puts the items in a row inside a new box and makes that box their parent, so the caller may
// create them without one.
QWidget *group(QWidget *parent, std::initializer_list<QWidget *> items)
{
    auto *box = new QWidget(parent);
    auto *layout = new QHBoxLayout(box);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(7);
    for (QWidget *item : items) {
        item->setParent(box);
        // The stretch is settled here once, from the policy the item has now, so a line that can
        // be cut must already be Ignored, as monoText leaves it.
        layout->addWidget(item, item->sizePolicy().horizontalPolicy() == QSizePolicy::Ignored ? 1 : 0);
    }
    // A line that can be cut gets all the room there is: the spacer takes only what no shown line does.
    layout->addStretch(0);
    return box;
}

} // namespace

QString EditorStatusBar::pixelText(Point pixel)
{
    // The cast drops the fraction, so 7.9 reads 0007. Four digits are the least, not the most:
    // 12345 widens the text.
    return QStringLiteral("x %1  y %2")
        .arg(qint64(pixel.x), 4, 10, QLatin1Char('0'))
        .arg(qint64(pixel.y), 4, 10, QLatin1Char('0'));
}

QString EditorStatusBar::scaleLabel(double pointScale)
{
    // Only an exactly whole scale loses its decimal: 2.0 gives "@2x", while 1.96 goes on to the
    // next line and rounds to "@2.0x".
    if (pointScale == std::floor(pointScale)) return QStringLiteral("@%1x").arg(qint64(pointScale));
    return QStringLiteral("@%1x").arg(pointScale, 0, 'f', 1);
}

// Rounds to the nearest per cent rather than cutting: 0.666 becomes 66.6 and reads 67%.
QString EditorStatusBar::zoomText(double zoom) { return QStringLiteral("zoom %1%").arg(std::lround(zoom * 100)); }

EditorStatusBar::EditorStatusBar(std::shared_ptr<EditorModel> model, QWidget *parent)
    : QWidget(parent), m_model(std::move(model))
{
    setFixedHeight(barHeight);
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(14, 0, 14, 0);
    layout->setSpacing(14);

    m_flashDot = new StatusDot(StatusDot::Tone::ok);
    m_flashText = new HUDLabel(QString(), HUD::green(), 10.5, QFont::DemiBold);
    m_flashName = monoText(HUD::green(), QFont::Medium, Qt::ElideMiddle);
    m_flashLink = monoText(HUD::cyanText(), QFont::Medium, Qt::ElideMiddle);
    m_flashGroup = group(this, {m_flashDot, m_flashText, m_flashName, m_flashLink});
    // The effect sits on the whole group, so one animation fades the dot and the texts together.
    m_flashOpacity = new QGraphicsOpacityEffect(m_flashGroup);
    m_flashGroup->setGraphicsEffect(m_flashOpacity);

    m_toolTitle = new HUDLabel(QString(), HUD::cyanText(), 10.5, QFont::DemiBold);
    m_hint = monoText(HUD::textTertiary(), QFont::Normal, Qt::ElideRight);
    m_toolGroup = group(this, {new StatusDot(StatusDot::Tone::live), m_toolTitle, m_hint});

    // Both groups have the same stretch, but one of them is hidden at a time, so the shown one
    // gets all the width the readouts leave.
    layout->addWidget(m_flashGroup, 1);
    layout->addWidget(m_toolGroup, 1);
    // Comes to -4, set against the layout's own spacing of 14.
    layout->addSpacing(10 - 14);

    m_pixel = new HUDLabel(QString(), HUD::textSecondary(), 10.5, QFont::Medium, this);
    // Size and scale are written once: the model has no setter for either, so no follow method
    // updates them.
    m_imageSize =
        new HUDLabel(QStringLiteral("%1 × %2 px").arg(m_model->image().width()).arg(m_model->image().height()),
                     QColor(), HUDLabel::defaultSize, QFont::Medium, this);
    m_scale = new HUDLabel(scaleLabel(m_model->pointScale()), QColor(), HUDLabel::defaultSize, QFont::Medium, this);
    m_marks = new HUDLabel(QString(), QColor(), HUDLabel::defaultSize, QFont::Medium, this);
    m_zoom = new HUDLabel(QString(), QColor(), HUDLabel::defaultSize, QFont::Medium, this);
    for (HUDLabel *label : {m_pixel, m_imageSize, m_scale, m_marks, m_zoom}) {
        label->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
        layout->addWidget(label);
    }

    connect(m_model.get(), &EditorModel::flashChanged, this, &EditorStatusBar::followFlash);
    connect(m_model.get(), &EditorModel::toolChanged, this, &EditorStatusBar::followTool);
    connect(m_model.get(), &EditorModel::historyChanged, this, &EditorStatusBar::followHistory);
    connect(&m_model->readout(), &CursorReadout::pixelChanged, this, &EditorStatusBar::followReadout);
    connect(&m_model->readout(), &CursorReadout::zoomChanged, this, &EditorStatusBar::followReadout);
    followFlash();
    followTool();
    followReadout();
    followHistory();
}

// Asks the model, not the widgets, so the notice shown before quitting does not count as a flash.
bool EditorStatusBar::showsFlash() const { return m_model->flash().has_value(); }

QString EditorStatusBar::savingBeforeQuitText()
{
    return QStringLiteral("Saving before quitting · Quit again to stop");
}

void EditorStatusBar::showSavingBeforeQuit()
{
    // Nothing sets this back, so from here on followFlash stops at its first branch, whatever
    // message the model raises or clears.
    m_savingBeforeQuit = true;
    followFlash();
}

void EditorStatusBar::followFlash()
{
    if (m_savingBeforeQuit) {
        m_flashGroup->setVisible(true);
        m_toolGroup->setVisible(false);
        m_flashDot->setTone(StatusDot::Tone::live);
        m_flashText->setColor(HUD::cyanText());
        m_flashText->setText(savingBeforeQuitText());
        m_flashText->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
        m_flashName->setVisible(false);
        m_flashLink->setVisible(false);
        m_flashOpacity->setOpacity(1);
        m_shownFlash = savingBeforeQuitText();
        return;
    }
    // The flash and its link are read together from the model, which sets both before it emits
    // flashChanged.
    const auto &flash = m_model->flash();
    m_flashGroup->setVisible(flash.has_value());
    m_toolGroup->setVisible(!flash.has_value());
    if (!flash) {
        // Forgetting the text lets the same message fade in again the next time it appears.
        m_shownFlash.clear();
        return;
    }
    m_flashDot->setTone(flash->ok ? StatusDot::Tone::ok : StatusDot::Tone::err);
    const QColor tint = flash->ok ? HUD::green() : HUD::danger();
    m_flashText->setColor(tint);
    // The capitals are the bar's own words ("Saved", "Save failed"); what follows them names a file or
    // gives a reason, and reads as it is written: a file name as it is on disk. A flash with a link is
    // the bar's own words throughout ("Link copied · sent as JPEG").
    static const QString separator = QStringLiteral(" · ");
    // Splits at the first separator only, so a later one stays in the name or reason. "Saved ·
    // a.png" splits at 5: left(7) gives "Saved ·" and mid(8) gives "a.png". With a link, or
    // without a separator, split is -1 and the whole text stays in the first label.
    const qsizetype split = m_model->flashLink() ? -1 : flash->text.indexOf(separator);
    m_flashText->setText(split < 0 ? flash->text : flash->text.left(split + separator.size() - 1));
    m_flashText->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    m_flashName->setColor(tint);
    m_flashName->setText(split < 0 ? QString() : flash->text.mid(split + separator.size()));
    m_flashName->setVisible(split >= 0);
    m_flashLink->setVisible(m_model->flashLink().has_value());
    m_flashLink->setText(m_model->flashLink().value_or(QString()));
    // Fades only when the text differs from the one on show, so repeating a message does not make
    // it blink. The animation deletes itself when it ends, and the group as its parent deletes it
    // if the bar goes first.
    if (flash->text != m_shownFlash && !Motion::reduced()) {
        auto *fade = new QPropertyAnimation(m_flashOpacity, "opacity", m_flashGroup);
        fade->setDuration(fadeMs);
        fade->setEasingCurve(QEasingCurve::OutCubic);
        fade->setStartValue(0.0);
        fade->setEndValue(1.0);
        fade->start(QAbstractAnimation::DeleteWhenStopped);
    } else {
        m_flashOpacity->setOpacity(1);
    }
    m_shownFlash = flash->text;
}

void EditorStatusBar::followTool()
{
    m_toolTitle->setText(EditorTools::title(m_model->tool()));
    m_hint->setText(KeyNotation::inText(EditorTools::hint(m_model->tool())));
}

void EditorStatusBar::followReadout()
{
    const auto &pixel = m_model->readout().pixel();
    // Without a pixel the label is hidden and keeps its old text; the zoom is written either way.
    m_pixel->setVisible(pixel.has_value());
    if (pixel) m_pixel->setText(pixelText(*pixel));
    m_zoom->setText(zoomText(m_model->readout().zoom()));
}

void EditorStatusBar::followHistory()
{
    // Counts the marks of the current state, so undo and redo change the number as well.
    m_marks->setText(QStringLiteral("%1 marks").arg(m_model->state().annotations.size()));
}

void EditorStatusBar::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), HUD::at(HUD::raised(), 0.55));
}

} // namespace lumenframe
