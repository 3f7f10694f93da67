/*
 * Turns an upload's state into everything the button shows: words, symbol, tooltip, accessibility
 * text and painted progress. Static functions derive the texts from the state alone, and setState
 * stores the state and applies them together. paintEvent later reads the stored copy, drawing over
 * what the base class painted.
 */
#include "editor/UploadButton.h"

#include "theme/BracketCorners.h"
#include "theme/HUDDraw.h"
#include "theme/KeyNotation.h"
#include "theme/Theme.h"

#include <QPainter>

#include <cmath>

namespace lumenframe {

namespace {

// Rounds to nearest, so 0.996 already reads as 100 while the upload is still running.
int percent(double fraction) { return int(std::lround(fraction * 100)); }

// A finished upload whose document has since changed fails this test and falls through to the
// plain upload title, symbol and help.
bool doneAndCurrent(const UploadState &state, bool isCurrent)
{
    return state.phase == UploadState::Phase::done && isCurrent;
}

} // namespace

UploadButton::UploadButton(QWidget *parent)
    : HUDButtonBody(title(UploadState::idle(), false), HUDButtonStyle(HUDButtonStyle::Kind::standard, false), parent)
{
    setFocusPolicy(Qt::NoFocus);
    // The base constructor received only the title; this fills in the symbol, tooltip and
    // accessibility texts.
    setState(UploadState::idle(), false, true);
}

QString UploadButton::title(const UploadState &state, bool isCurrent)
{
    if (state.isUploading()) return QStringLiteral("Uploading %1%").arg(percent(state.fraction));
    if (doneAndCurrent(state, isCurrent)) return QStringLiteral("Copy link");
    if (state.phase == UploadState::Phase::failed) return QStringLiteral("Retry upload");
    return QStringLiteral("Upload");
}

QString UploadButton::symbolFor(const UploadState &state, bool isCurrent)
{
    if (state.isUploading()) return QStringLiteral("arrow.up.circle.dotted");
    if (doneAndCurrent(state, isCurrent)) return QStringLiteral("link");
    if (state.phase == UploadState::Phase::failed) return QStringLiteral("arrow.clockwise");
    return QStringLiteral("arrow.up.circle");
}

QString UploadButton::help(const UploadState &state, bool isCurrent, bool available)
{
    // Checked first, so an unavailable button explains itself even when a link is ready.
    if (!available) return QStringLiteral("Uploading isn't available");
    if (doneAndCurrent(state, isCurrent))
        return KeyNotation::inText(QStringLiteral("Copy the Cairnpost link again (⌘U)"));
    return KeyNotation::inText(QStringLiteral("Upload to Cairnpost and copy the result (⌘U)"));
}

QString UploadButton::accessibilityValue(const UploadState &state)
{
    return state.isUploading() ? QStringLiteral("%1 percent").arg(percent(state.fraction)) : QString();
}

void UploadButton::setState(const UploadState &state, bool isCurrent, bool available)
{
    m_state = state;
    m_current = isCurrent;
    setText(title(state, isCurrent));
    setSymbol(symbolFor(state, isCurrent));
    setToolTip(help(state, isCurrent, available));
    setAccessibleName(text());
    setAccessibleDescription(accessibilityValue(state));
    setEnabled(available);
    // A press during an upload would do nothing anyway; the button shows that by not reacting.
    setAttribute(Qt::WA_TransparentForMouseEvents, state.isUploading());
    // Fractions 0.501 and 0.504 give the same title, so the moving fill needs its own repaint
    // request.
    update();
}

QSize UploadButton::sizeHint() const
{
    const QSize hint = HUDButtonBody::sizeHint();
    // The minimum applies to the visible frame, so the overhang is added for both sides.
    return {std::max(hint.width(), int(minimumWidth) + 2 * HUDButtonStyle::overhang), hint.height()};
}

void UploadButton::paintEvent(QPaintEvent *event)
{
    HUDButtonBody::paintEvent(event);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF frame = frameRect();
    if (m_state.isUploading()) {
        painter.save();
        painter.setClipPath(HUDDraw::roundedRect(frame, 2));
        // At fraction 0 a frame 118 wide still gets 4.72 of fill; fill() sets no upper bound, but
        // the clip keeps the paint inside the frame.
        const qreal width = frame.width() * fill(m_state.fraction);
        painter.fillRect(QRectF(frame.left(), frame.top(), width, frame.height()), HUD::at(HUD::cyan(), 0.22));
        // The bright edge lies within the fill's last 1.5 units, not beyond it.
        painter.fillRect(QRectF(frame.left() + width - 1.5, frame.top(), 1.5, frame.height()), HUD::cyan());
        painter.restore();
    }
    if (doneAndCurrent(m_state, m_current))
        BracketCorners(5).stroke(painter, frame.adjusted(-3.5, -3.5, 3.5, 3.5), HUD::green(), 1.5);
}

} // namespace lumenframe
