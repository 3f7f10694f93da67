/*
 * Turns the model's current state into the card's widgets and passes clicks back to the model.
 * Each changed signal runs refresh, which rereads the model, fills the texts, settles the card's
 * height and then places the buttons, since they hang from the bottom edge. When the kind of phase
 * differs from the last one seen, refresh first takes pictures of the old title and second line,
 * and a spring running from 0 to 1 then drives the cross-fade and the tint. The model is held
 * weakly throughout, so the view never keeps it alive.
 */
#include "panel/CapturePanelView.h"

#include "panel/CapturePanelModel.h"
#include "panel/PanelGlyphButton.h"
#include "panel/PanelLineView.h"
#include "panel/PanelThumbnailView.h"
#include "panel/ProgressTrack.h"
#include "theme/Blend.h"
#include "theme/BracketCorners.h"
#include "theme/HUDButtonStyle.h"
#include "theme/HUDDraw.h"
#include "theme/HUDLabel.h"
#include "theme/Motion.h"
#include "theme/StatusDot.h"
#include "theme/Theme.h"
#include "theme/ToolTips.h"

#include <QGraphicsOpacityEffect>
#include <QPainter>

#include <cmath>
#include <limits>

namespace lumenframe {

namespace {

// The card's padding and the column beside the thumbnail.
constexpr int padX = 12;
constexpr int padY = 11;
constexpr int gap = 11;
// Left edge of the title row, second line and buttons. The column runs from here to columnRight,
// which is 320 - 12 = 308.
constexpr int columnX = padX + PanelThumbnailView::frameWidth + gap;
constexpr int columnRight = CapturePanelView::width - padX;
constexpr int rowHeight = 18;
constexpr int buttonSpacing = 6;
constexpr qreal titleSize = 10.5;
constexpr qreal bracketLength = 9;
// paintEvent insets the brackets by 0.75, half of this width, so that the whole stroke falls
// inside the card.
constexpr qreal bracketWidth = 1.5;

StatusDot::Tone tone(const CapturePanelPhase &phase)
{
    if (phase.isUploaded()) return StatusDot::Tone::ok;
    if (phase.isFailed()) return StatusDot::Tone::err;
    return StatusDot::Tone::live;
}

} // namespace

// Builds every child once; later changes only show, hide, fill and move them. m_phase starts as
// the model's own phase, so the closing refresh sees no change of kind and the card appears
// without a fade.
CapturePanelView::CapturePanelView(std::shared_ptr<CapturePanelModel> model, ExportService &exports, QWidget *parent)
    : QWidget(parent), m_model(model), m_phase(model->phase())
{
    setFixedSize(width, height);
    setAttribute(Qt::WA_OpaquePaintEvent);

    m_thumbnail = new PanelThumbnailView(model->image(), model->png(), model->filename(),
                                         model->id().toString(QUuid::WithoutBraces), exports, this);
    // The thumbnail's hooks and the button slots capture this weak pointer. A shared one would let
    // the view's children hold the model after its panel has closed.
    const std::weak_ptr<CapturePanelModel> weak = model;
    m_thumbnail->reveal = [weak] {
        if (const auto m = weak.lock()) m->revealInFinder();
    };
    // Each true must be followed by a false: the model counts open interactions and treats the
    // panel as hovered until the count is back to 0.
    m_thumbnail->onInteraction = [weak](bool open) {
        const auto m = weak.lock();
        if (!m) return;
        if (open)
            m->beginInteraction();
        else
            m->endInteraction();
    };

    m_dot = new StatusDot(StatusDot::Tone::live, this);
    const QSize dot = m_dot->sizeHint();
    // Centred on the status row, whose midline is at 11 + 18 / 2 = 20. The widget starts left of
    // the column by its overhang.
    m_dot->setGeometry(columnX - StatusDot::overhang, padY + rowHeight / 2 - dot.height() / 2, dot.width(),
                       dot.height());
    m_title = new HUDLabel(QString(), HUD::cyan(), titleSize, QFont::DemiBold, this);

    m_close = new PanelGlyphButton(QStringLiteral("xmark"), 9, HUD::textTertiary(), QStringLiteral("Close"), this);
    m_close->move(columnRight - PanelGlyphButton::side, padY);
    m_folder = new PanelGlyphButton(QStringLiteral("folder"), 9.5, HUD::textSecondary(),
                                    QStringLiteral("Show in Files"), this);
    m_warning = new PanelGlyphButton(QStringLiteral("exclamationmark.triangle.fill"), 9, HUD::warm(), QString(), this);
    // The marker's place left of the close button: 308 - 18 - 7 - 18 = 265, with the close button
    // at 290. Folder and warning can share it because refresh never shows both.
    const int markerX = columnRight - PanelGlyphButton::side - 7 - PanelGlyphButton::side;
    m_folder->move(markerX, padY);
    m_warning->move(markerX, padY);

    m_track = new ProgressTrack(this);
    m_track->setAccessibleName(QStringLiteral("Upload progress"));
    m_line = new PanelLineView(this);
    m_line->setGeometry(columnX, 0, columnRight - columnX, PanelLineView::lineHeight);

    m_edit = new HUDButtonBody(QStringLiteral("Edit"), HUDButtonStyle(HUDButtonStyle::Kind::standard, true), this);
    m_open = new HUDButtonBody(QStringLiteral("Open"), HUDButtonStyle(HUDButtonStyle::Kind::standard, true), this);
    m_retry = new HUDButtonBody(QStringLiteral("Retry"), HUDButtonStyle(HUDButtonStyle::Kind::primary, true), this);
    m_upload = new HUDButtonBody(QStringLiteral("Upload"), HUDButtonStyle(HUDButtonStyle::Kind::primary, true), this);

    // Makes a slot for one model action. The locked pointer keeps the model alive until the action
    // returns, even if closing makes its other owners let go; with the model already gone a click
    // does nothing.
    auto call = [weak](void (CapturePanelModel::*action)()) {
        return [weak, action] {
            if (const auto m = weak.lock()) (m.get()->*action)();
        };
    };
    connect(m_close, &QAbstractButton::clicked, this, call(&CapturePanelModel::close));
    connect(m_folder, &QAbstractButton::clicked, this, call(&CapturePanelModel::revealInFinder));
    connect(m_edit, &QAbstractButton::clicked, this, call(&CapturePanelModel::edit));
    connect(m_open, &QAbstractButton::clicked, this, call(&CapturePanelModel::open));
    connect(m_retry, &QAbstractButton::clicked, this, call(&CapturePanelModel::upload));
    connect(m_upload, &QAbstractButton::clicked, this, call(&CapturePanelModel::upload));
    // Rests at 1, which means no phase change is under way; 0 is the start of one.
    m_phaseMotion = new SpringValue(1, this);
    for (QWidget *fading :
         {static_cast<QWidget *>(m_title), static_cast<QWidget *>(m_line), static_cast<QWidget *>(m_track)}) {
        auto *effect = new QGraphicsOpacityEffect(fading);
        // Off until a fade needs it. followPhaseChange relies on each of these three widgets
        // having an opacity effect, as it casts without a check.
        effect->setEnabled(false);
        fading->setGraphicsEffect(effect);
    }
    connect(m_phaseMotion, &SpringValue::valueChanged, this, &CapturePanelView::followPhaseChange);
    connect(model.get(), &CapturePanelModel::changed, this, &CapturePanelView::refresh);
    // Comes last because it touches every child, the spring and the opacity effects.
    refresh();
}

CapturePanelView::~CapturePanelView() = default;

// Turns a fraction into whole percent without clamping: 0.125 gives 12.5 and so 13, and 1.5 gives
// 150.
int CapturePanelView::percent(double fraction)
{
    const double p = std::round(fraction * 100); // halves away from zero
    // Converting NaN, an infinity or a value beyond int's range to int is undefined behaviour, so
    // those become 0 first.
    if (!std::isfinite(p) || std::abs(p) > double(std::numeric_limits<int>::max())) return 0;
    return int(p);
}

QString CapturePanelView::title(const CapturePanelPhase &phase)
{
    // A fraction of 0.426 reads "Uploading 43%". The last percent sign has no digit after it, so
    // arg leaves it as it is.
    if (const auto *uploading = phase.asUploading())
        return QStringLiteral("Uploading %1%").arg(percent(uploading->fraction));
    if (const auto *uploaded = phase.asUploaded()) return uploaded->confirmation;
    if (phase.isFailed()) return QStringLiteral("Upload failed");
    // Covers the copied phase. refresh puts notCopiedTitle in its place when the model says the
    // PNG is not on the clipboard, which the phase alone cannot tell.
    return QStringLiteral("Copied");
}

QString CapturePanelView::notCopiedTitle() { return QStringLiteral("Not copied"); }

QColor CapturePanelView::tint(const CapturePanelPhase &phase)
{
    if (phase.isUploaded()) return HUD::green();
    if (phase.isFailed()) return HUD::danger();
    return HUD::cyan();
}

// Safe to run repeatedly, as everything shown is derived afresh from the model. Once the model is
// gone the card keeps what it last showed.
void CapturePanelView::refresh()
{
    const auto model = m_model.lock();
    if (!model) return;
    // Compares the kind of phase, not its contents: progress from 0.41 to 0.42 updates the title
    // and track in place, while uploading to uploaded starts a fade.
    const bool otherKind = model->phase().value.index() != m_phase.value.index();
    // Must run before m_phase, m_notCopied and the texts change, because it records the old tint
    // and the old drawing from them.
    if (otherKind) beginPhaseChange();
    m_phase = model->phase();
    m_notCopied = m_phase.isCopied() && !model->isOnClipboard();

    // A capture that did not reach the clipboard is told in the warm colour a failed save is told in.
    m_dot->setTone(m_notCopied ? StatusDot::Tone::warn : tone(m_phase));
    m_title->setText(m_phase.isCopied() && !model->isOnClipboard() ? notCopiedTitle() : title(m_phase));

    const std::optional<QString> &saveError = model->saveError();
    m_warning->setVisible(saveError.has_value());
    if (saveError) {
        m_warning->setToolTip(ToolTips::plain(QStringLiteral("Not saved to the folder · ") + *saveError));
        m_warning->setAccessibleName(QStringLiteral("Not saved to the folder: ") + *saveError);
    }
    // A save error takes precedence over a known file, which keeps the two markers from
    // overlapping.
    m_folder->setVisible(!saveError && model->savedURL().has_value());
    m_thumbnail->savedURL = model->savedURL();

    const int titleX = columnX + int(StatusDot::diameter) + 7;
    // The title ends 4 short of whatever is to its right: at 261 beside a marker, at 286 beside
    // the close button. isHidden is used because isVisible is false for every child until the card
    // itself is on screen.
    const int titleRight = (!m_warning->isHidden() || !m_folder->isHidden() ? m_folder->x() : m_close->x()) - 4;
    m_title->setGeometry(titleX, padY, std::max(0, titleRight - titleX), rowHeight);

    m_track->setVisible(m_phase.isUploading());
    m_line->setVisible(!m_phase.isUploading());
    // The phase decides the second line before the save error does. During and after an upload a
    // save error therefore shows only as the warning marker and its tool tip.
    if (const auto *uploading = m_phase.asUploading()) {
        m_track->setFraction(uploading->fraction);
        m_track->setAccessibleDescription(QStringLiteral("%1 percent").arg(percent(uploading->fraction)));
        m_line->setToolTip(QString());
    } else if (const auto *uploaded = m_phase.asUploaded()) {
        m_line->set(uploaded->link, HUD::cyanText(), QFont::Medium, Qt::ElideMiddle, QStringLiteral("link"),
                    HUD::cyan());
        // The link may be cut in the middle, so the tool tip gives it whole unless the model has a
        // note to show instead.
        m_line->setToolTip(ToolTips::plain(model->note() ? *model->note() : uploaded->link));
    } else if (const auto *failed = m_phase.asFailed()) {
        m_line->set(failed->message, HUD::textSecondary(), QFont::Normal, Qt::ElideRight, {}, {}, messageLines);
        m_line->setToolTip(ToolTips::plain(failed->message));
    } else if (saveError) {
        m_line->set(QStringLiteral("Not saved · ") + *saveError, HUD::warm(), QFont::Normal, Qt::ElideRight, {}, {},
                    messageLines);
        m_line->setToolTip(ToolTips::plain(*saveError));
    } else {
        m_line->set(model->detail(), HUD::textSecondary(), QFont::Normal, Qt::ElideRight);
        m_line->setToolTip(QString());
    }

    // Needs the line's new text and visibility to count lines, and must precede placeButtons,
    // which measures from the card's new bottom edge.
    fitHeight();

    QList<HUDButtonBody *> shown{m_edit};
    if (m_phase.isUploaded()) shown.append(m_open);
    if (m_phase.isFailed()) shown.append(m_retry);
    if (m_phase.isCopied() && model->canUpload()) shown.append(m_upload);
    placeButtons(shown);
    // Starts the fade once the new content is in place. The direct call after it applies the tint
    // when no fade runs, as when only m_notCopied has changed.
    if (otherKind) m_phaseMotion->animateTo(1);
    followPhaseChange();
}

// Counts below one are taken as one, so 0 and 1 both give 88, and 3 gives 88 plus two line
// heights.
int CapturePanelView::heightFor(int lines) { return height + (std::max(1, lines) - 1) * PanelLineView::lineHeight; }

void CapturePanelView::fitHeight()
{
    const int lineWidth = columnRight - columnX;
    // The line view answers in whole multiples of lineHeight, so the division gives the exact
    // count. The progress track counts as one line.
    const int lines = m_line->isHidden() ? 1 : m_line->heightFor(lineWidth) / PanelLineView::lineHeight;
    const int panelHeight = heightFor(lines);
    // True for shrinking too. It is read before setFixedSize replaces the old height, and
    // QWidget:: is needed because the class's own constant hides the inherited function.
    const bool grew = panelHeight != QWidget::height();
    setFixedSize(width, panelHeight);

    m_thumbnail->move(padX - PanelThumbnailView::overhang,
                      (panelHeight - PanelThumbnailView::frameHeight) / 2 - PanelThumbnailView::overhang);
    // The second line sits in the middle of the room the status row and the buttons leave, clear of the
    // buttons' hover brackets; each line more than one makes the card a line taller.
    const int buttonTop = panelHeight - padY - int(HUDButtonStyle(HUDButtonStyle::Kind::standard, true).height());
    // Each further line lowers this middle by half a line and raises the text's top by half a
    // line, so the text keeps its top edge, give or take rounding, and grows downwards.
    const int middle = (padY + rowHeight + buttonTop) / 2;
    m_track->setGeometry(columnX, middle - ProgressTrack::trackHeight / 2, lineWidth, ProgressTrack::trackHeight);
    const int textHeight = lines * PanelLineView::lineHeight;
    m_line->setFixedHeight(textHeight);
    m_line->setGeometry(columnX, middle - textHeight / 2, lineWidth, textHeight);
    // Sent after the thumbnail, track and line have their new places, so a listener finds the card
    // at its new size.
    if (grew) emit heightChanged();
}

void CapturePanelView::beginPhaseChange()
{
    // Read before the spring jumps to 0. A change that interrupts another then starts from the
    // mixed colour on screen and does not leap back to an earlier tint.
    m_tintBefore = shownTint();
    m_titleBefore = m_title->grab();
    m_titleBeforeAt = m_title->pos();
    // The track and the line take turns, so the one showing is the one to picture.
    QWidget *line = m_track->isHidden() ? static_cast<QWidget *>(m_line) : m_track;
    m_lineBefore = line->grab();
    m_lineBeforeAt = line->pos();
    m_phaseMotion->jumpTo(0);
}

// Runs on each step of the spring. At 0.25 the new texts have a quarter of their opacity and
// paintEvent draws the old pictures with the other three quarters.
void CapturePanelView::followPhaseChange()
{
    const qreal t = m_phaseMotion->value();
    m_title->setColor(shownTint());
    for (QWidget *fading :
         {static_cast<QWidget *>(m_title), static_cast<QWidget *>(m_line), static_cast<QWidget *>(m_track)}) {
        auto *effect = static_cast<QGraphicsOpacityEffect *>(fading->graphicsEffect());
        effect->setOpacity(t);
        // An effect renders its widget off screen first: only while it fades.
        effect->setEnabled(t < 1);
    }
    if (t >= 1) {
        m_titleBefore = QPixmap();
        m_lineBefore = QPixmap();
    }
    // The brackets and the old pictures are painted by the card itself, so it must repaint along
    // with its children.
    update();
}

// Warm replaces the copied phase's cyan when the PNG is not on the clipboard.
QColor CapturePanelView::shownTint() const
{
    const qreal t = m_phaseMotion->value();
    const QColor now = m_notCopied ? HUD::warm() : tint(m_phase);
    return t >= 1 ? now : Blend::mix(m_tintBefore, now, t);
}

qreal CapturePanelView::phaseChangeProgress() const { return m_phaseMotion->value(); }

// Lays the wanted buttons from left to right in the fixed order below, whatever the order of the
// list, and hides the rest so that no gaps remain.
void CapturePanelView::placeButtons(const QList<HUDButtonBody *> &buttons)
{
    const int m = HUDButtonStyle::overhang;
    int x = columnX;
    for (HUDButtonBody *button : {m_edit, m_open, m_retry, m_upload}) {
        if (!buttons.contains(button)) {
            button->hide();
            continue;
        }
        const QSize size = button->sizeHint();
        const int frameHeight = size.height() - 2 * m;
        // A button's size includes an overhang on each side. Frames, not widgets, line up with the
        // column and end padY above the bottom edge, so neighbouring widgets may overlap.
        button->setGeometry(x - m, QWidget::height() - padY - frameHeight - m, size.width(), size.height());
        button->show();
        x += size.width() - 2 * m + buttonSpacing;
    }
}

void CapturePanelView::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF card = rect();
    // WA_OpaquePaintEvent means Qt clears nothing beforehand, so solid black goes under the
    // slightly transparent card colour.
    p.fillRect(card, Qt::black);
    p.fillRect(card, HUD::at(HUD::void_(), 0.96));
    HUDDraw::strokeInside(p, card, 0, 1, HUD::border());
    // The brackets would sit a point outside the card; the window ends at the card, so they are drawn
    // on its edge where they stay whole.
    BracketCorners(bracketLength).stroke(p, card.adjusted(0.75, 0.75, -0.75, -0.75), shownTint(), bracketWidth);
    const qreal t = m_phaseMotion->value();
    if (t < 1) {
        // Children paint after their parent, so the old title and line fade out beneath the new
        // ones.
        p.setOpacity(1 - t);
        if (!m_titleBefore.isNull()) p.drawPixmap(m_titleBeforeAt, m_titleBefore);
        if (!m_lineBefore.isNull()) p.drawPixmap(m_lineBeforeAt, m_lineBefore);
    }
}

QString CapturePanelView::titleText() const { return m_title->text(); }

QString CapturePanelView::secondLineText() const
{
    // While uploading this is the track's description, such as "43 percent".
    if (!m_track->isHidden()) return m_track->accessibleDescription();
    return m_line->text();
}

QString CapturePanelView::secondLineToolTip() const { return m_line->toolTip(); }

QStringList CapturePanelView::buttonTitles() const
{
    QStringList titles;
    for (HUDButtonBody *button : {m_edit, m_open, m_retry, m_upload})
        if (!button->isHidden()) titles.append(button->text());
    return titles;
}

QList<QRect> CapturePanelView::buttonFrames() const
{
    QList<QRect> frames;
    const int m = HUDButtonStyle::overhang;
    for (HUDButtonBody *button : {m_edit, m_open, m_retry, m_upload})
        if (!button->isHidden()) frames.append(button->geometry().adjusted(m, m, -m, -m));
    return frames;
}

bool CapturePanelView::showsSaveWarning() const { return !m_warning->isHidden(); }

bool CapturePanelView::showsFolderButton() const { return !m_folder->isHidden(); }

bool CapturePanelView::clickButton(const QString &title)
{
    for (HUDButtonBody *button : {m_edit, m_open, m_retry, m_upload}) {
        if (!button->isHidden() && button->text() == title) {
            // click runs the model's action at once, which may refresh these buttons, so the loop
            // ends here.
            button->click();
            return true;
        }
    }
    return false;
}

} // namespace lumenframe
