/*
 * Shows a recording's state as a dot, a title, a detail and a row of buttons, and turns clicks
 * into calls on the controller. The controller's state goes through look() for texts and colours
 * and through actions() for the buttons; showLook() and showActions() then put the results into
 * the widgets. A phase change renews both, while a change of the elapsed time or of the microphone
 * renews the look alone. Buttons are known by their action text, which run() compares to find what
 * to do.
 */
#include "recording/RecordingPanelView.h"

#include "theme/BracketCorners.h"
#include "theme/HUDButtonStyle.h"
#include "theme/HUDIconButton.h"
#include "theme/HUDLabel.h"
#include "theme/HUDText.h"
#include "theme/Theme.h"
#include "theme/ToolTips.h"

#include "ShownText.h"
#include "Workspace.h"

#include <QHBoxLayout>
#include <QLocale>
#include <QPainter>
#include <QVBoxLayout>

#include <algorithm>

namespace lumenframe {

namespace {

using Kind = RecordingController::Phase::Kind;

// These texts are also the keys that isIcon(), showActions() and run() compare, so each must stay
// distinct: of two equal ones, run() would only ever reach the first branch.
const QString stopTitle = QStringLiteral("Stop");
const QString discardHelp = QStringLiteral("Discard this recording");
const QString uploadTitle = QStringLiteral("Upload");
const QString openTitle = QStringLiteral("Open");
const QString retryTitle = QStringLiteral("Retry");
const QString signInTitle = QStringLiteral("Sign In");
const QString plansTitle = QStringLiteral("See Plans");
const QString revealHelp = QStringLiteral("Show in Files");
const QString closeHelp = QStringLiteral("Close");

// Counts in powers of 1000 with one decimal, in English whatever the user's locale: 12345678 bytes
// read "12.3 MB".
QString byteCount(qint64 bytes)
{
    return QLocale(QLocale::English).formattedDataSize(bytes, 1, QLocale::DataSizeSIFormat);
}

bool isIcon(const QString &action) { return action == discardHelp || action == revealHelp || action == closeHelp; }

// The detail: one line, or a second where one cannot hold it, broken at a word so that a message reads
// whole; only what two lines cannot hold is cut at the tail. The whole text is its tooltip. Drawn by
// itself rather than by a label: a label measures all of its text for its size, and a refusal can be
// millions of characters long.
class DetailLabel : public QWidget {
public:
    static constexpr int maxLines = 2;
    static constexpr int lineHeight = 14;

    using QWidget::QWidget;

    QString text() const { return m_text; }
    void setText(const QString &text)
    {
        if (text != m_text) {
            m_text = text;
            setToolTip(ToolTips::plain(text));
            setAccessibleName(ShownText::start(text, ToolTips::longest).text);
            update();
        }
        // Runs for an unchanged text too; fit() does nothing when the height is already right.
        fit();
    }

    QStringList shownLines() const { return HUDText::wrapped(m_text, font(), width(), maxLines); }

    // Takes the height of the lines its text needs in its width.
    void fit()
    {
        // An empty text still takes one line, so the height is 14 or 28. Setting it causes a
        // resize event, which calls fit() again; the comparison below ends that round. The minimum
        // height is compared as well, because a layout can give the right height without it being
        // fixed.
        const int lines = int(std::max<qsizetype>(1, shownLines().size()));
        if (height() != lines * lineHeight || minimumHeight() != lines * lineHeight) setFixedHeight(lines * lineHeight);
    }

protected:
    void resizeEvent(QResizeEvent *event) override
    {
        QWidget::resizeEvent(event);
        // Another width can move the line breaks, and with them the number of lines.
        fit();
    }

    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        const QStringList lines = shownLines();
        for (qsizetype i = 0; i < lines.size(); ++i)
            HUDText::draw(p, QRectF(0, i * lineHeight, width(), lineHeight), lines.at(i), font(),
                          palette().color(QPalette::WindowText), Qt::AlignLeft | Qt::AlignVCenter);
    }

private:
    QString m_text;
};

} // namespace

RecordingPanelView::RecordingPanelView(RecordingController *model, std::function<void()> signIn,
                                       std::function<void()> openPlans, QWidget *parent)
    : QWidget(parent), m_model(model), m_signIn(std::move(signIn)), m_openPlans(std::move(openPlans))
{
    setFixedSize(width, height);
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(14 - StatusDot::overhang, 0, 14, 0);
    row->setSpacing(10);
    m_dot = new StatusDot(StatusDot::Tone::live, this);
    row->addWidget(m_dot, 0, Qt::AlignVCenter);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(3);
    // This stretch and the one below the detail keep the texts centred vertically, whether the
    // detail has one line or two.
    texts->addStretch();
    m_title = new HUDLabel(QString(), HUD::cyanText(), 10.5, QFont::DemiBold, this);
    texts->addWidget(m_title);
    m_detail = new DetailLabel(this);
    m_detail->setFont(HUD::mono(10.5, QFont::Normal));
    QPalette palette = m_detail->palette();
    palette.setColor(QPalette::WindowText, HUD::textSecondary());
    m_detail->setPalette(palette);
    m_detail->setMinimumWidth(1);
    // The detail takes whatever width the buttons leave: its own wishes are ignored, and the
    // minimum of 1 lets it shrink rather than push the buttons out.
    m_detail->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    m_detail->setFixedHeight(DetailLabel::lineHeight);
    texts->addWidget(m_detail);
    texts->addStretch();
    row->addLayout(texts, 1);
    row->addSpacing(4);
    m_buttons = new QHBoxLayout;
    m_buttons->setSpacing(6);
    row->addLayout(m_buttons);
    // Without a model the panel shows only what present() gives it, and its buttons do nothing.
    if (m_model) {
        connect(m_model, &RecordingController::phaseChanged, this, [this] {
            rebuildButtons();
            refresh();
        });
        // Refreshes the texts only. The time changes several times a second while recording, and
        // rebuilding the row each time could delete a button between its press and its release.
        connect(m_model, &RecordingController::elapsedChanged, this, &RecordingPanelView::refresh);
        connect(m_model, &RecordingController::microphoneUnavailableChanged, this, &RecordingPanelView::refresh);
    }
    rebuildButtons();
    refresh();
}

// Works from its arguments alone, so a look can be had for any state without a running recording.
// The output is optional throughout: without one, the size and length are left out.
RecordingPanelView::Look RecordingPanelView::look(const RecordingController::Phase &phase, double elapsed,
                                                  bool microphoneUnavailable,
                                                  const std::optional<RecordingOutput> &output)
{
    using Tone = StatusDot::Tone;
    switch (phase.kind) {
    case Kind::idle:
        return {Tone::live, QString(), HUD::cyanText(), QString()};
    case Kind::recording:
        return {Tone::err, microphoneUnavailable ? QStringLiteral("REC · NO MICROPHONE") : QStringLiteral("REC"),
                HUD::danger(),
                RecordingPlan::clock(elapsed) + QStringLiteral(" / ") +
                    RecordingPlan::clock(RecordingPlan::maxDuration)};
    case Kind::saving:
        return {Tone::live, QStringLiteral("SAVING"), HUD::cyanText(), QStringLiteral("Finishing the file")};
    case Kind::saved:
        return {Tone::live, QStringLiteral("SAVED"), HUD::cyanText(),
                output ? byteCount(output->bytes) + QStringLiteral(" · ") + RecordingPlan::clock(output->duration)
                       : QString()};
    case Kind::uploading:
        // Rounded down, so 0.999 still reads 99% and 100% appears only when the fraction reaches
        // 1.
        return {Tone::live, QStringLiteral("UPLOADING %1%").arg(qint64(std::floor(phase.fraction * 100))),
                HUD::cyanText(), output ? byteCount(output->bytes) : QString()};
    case Kind::uploaded:
        // The detail leaves out the link's scheme and query; Open uses the whole link from the
        // phase.
        return {Tone::ok, QStringLiteral("LINK COPIED"), HUD::green(), phase.link.host() + phase.link.path()};
    case Kind::failed:
        // A failure with a saved recording is its upload's; without one, the recording could not be saved.
        return {Tone::err, output ? QStringLiteral("NOT UPLOADED") : QStringLiteral("NOT SAVED"), HUD::danger(),
                phase.message};
    case Kind::needsSignIn:
        return {Tone::warn, QStringLiteral("SAVED"), HUD::warm(), QStringLiteral("Sign in to get a link")};
    case Kind::needsPro:
        return {Tone::warn, QStringLiteral("SAVED"), HUD::warm(), QStringLiteral("Links for recordings need Pro")};
    }
    // Every kind returns above; this is for a value outside the enum.
    return {};
}

// Lists the buttons from left to right: the phase's own step first, then the folder if there is a
// file to show, then Close.
QStringList RecordingPanelView::actions(const RecordingController::Phase &phase, bool hasOutput)
{
    QStringList finishing;
    if (hasOutput) finishing << revealHelp;
    finishing << closeHelp;
    switch (phase.kind) {
    case Kind::recording:
        return {stopTitle, discardHelp};
    case Kind::saved:
        return QStringList{uploadTitle} + finishing;
    case Kind::uploaded:
        return QStringList{openTitle} + finishing;
    case Kind::failed:
        // Retry needs a saved recording, since uploadRecording() returns at once without an
        // output. A recording that could not be saved can only be closed.
        return hasOutput ? QStringList{retryTitle} + finishing : QStringList{closeHelp};
    case Kind::needsSignIn:
        return QStringList{signInTitle} + finishing;
    case Kind::needsPro:
        return QStringList{plansTitle} + finishing;
    // Nothing is offered here: the controller ignores stop, discard, upload and close while saving
    // or uploading, and an idle one has nothing to act on.
    case Kind::idle:
    case Kind::saving:
    case Kind::uploading:
        return {};
    }
    return {};
}

// One function shared by all panels: assigning another changes what the folder button does in each
// of them.
std::function<void(const QUrl &)> RecordingPanelView::revealFile = [](const QUrl &file) {
    platform::Workspace::revealFile(file);
};

QString RecordingPanelView::title() const { return m_title->text(); }
// The cast relies on the constructor, which makes m_detail a DetailLabel; the same holds for the
// other casts of it.
QString RecordingPanelView::detail() const { return static_cast<const DetailLabel *>(m_detail)->text(); }
QStringList RecordingPanelView::shownActions() const { return m_shown; }

// Shows a given look and buttons without asking the model. If there is a model, its next phase
// change replaces both.
void RecordingPanelView::present(const Look &look, const QStringList &actions)
{
    showActions(actions);
    showLook(look);
}

QStringList RecordingPanelView::shownDetailLines() const
{
    return static_cast<const DetailLabel *>(m_detail)->shownLines();
}

QRect RecordingPanelView::detailRect() const { return m_detail->geometry(); }

// The detail as drawn, its lines joined again by a space. Unlike detail(), it lacks what two lines
// could not hold.
QString RecordingPanelView::shownDetail() const { return shownDetailLines().join(u' '); }

void RecordingPanelView::refresh()
{
    if (!m_model) return;
    showLook(look(m_model->phase(), m_model->elapsed(), m_model->microphoneUnavailable(), m_model->output()));
}

void RecordingPanelView::showLook(const Look &l)
{
    m_dot->setTone(l.tone);
    m_title->setText(l.title);
    m_title->setColor(l.tint);
    static_cast<DetailLabel *>(m_detail)->setText(l.detail);
    // The tint colours the corners in paintEvent(), so the panel itself is repainted only when it
    // changes, not at each tick of the clock.
    if (m_tint != l.tint) {
        m_tint = l.tint;
        update();
    }
}

void RecordingPanelView::rebuildButtons()
{
    // The output has no signal of its own. This works because the controller sets or clears it
    // before it announces the phase that depends on it.
    showActions(m_model ? actions(m_model->phase(), m_model->output().has_value()) : QStringList());
}

void RecordingPanelView::showActions(const QStringList &shown)
{
    // takeAt() hands over the layout item but not the widget in it, so both are deleted. The old
    // buttons are gone at once, even if one of them was just clicked.
    while (QLayoutItem *item = m_buttons->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    m_shown = shown;
    for (const QString &action : m_shown) {
        QWidget *button = nullptr;
        if (isIcon(action)) {
            // The last case stands for Close: another action added to isIcon() would get the cross
            // too unless it is given a symbol here.
            const QString symbol = action == discardHelp  ? QStringLiteral("trash")
                                   : action == revealHelp ? QStringLiteral("folder")
                                                          : QStringLiteral("xmark");
            const QColor tint = action == discardHelp ? HUD::danger() : HUD::cyan();
            button = new HUDIconButton(
                symbol, action, false, tint, [this, action] { run(action); }, this);
        } else {
            // Open is the one text button in the standard style; the other text buttons are
            // primary.
            const bool primary = action != openTitle;
            auto *body = new HUDButtonBody(
                action, HUDButtonStyle(primary ? HUDButtonStyle::Kind::primary : HUDButtonStyle::Kind::standard, true),
                this);
            connect(body, &QAbstractButton::clicked, this, [this, action] { run(action); });
            button = body;
        }
        button->setAccessibleName(action);
        m_buttons->addWidget(button, 0, Qt::AlignVCenter);
    }
}

// Queued on the panel itself, so the call is dropped if the panel is deleted first. The phase may
// have moved on before it runs: if the time limit stops the recording just after a click on Stop,
// the second stop() finds the phase is no longer "recording" and returns. Sign In and See Plans do
// nothing when their function is empty.
void RecordingPanelView::run(const QString &action)
{
    // The button may be deleted by what it starts (every phase change rebuilds the row): act later.
    QMetaObject::invokeMethod(
        this,
        [this, action] {
            if (!m_model) return;
            if (action == stopTitle)
                m_model->stop();
            else if (action == discardHelp)
                m_model->discard();
            else if (action == uploadTitle || action == retryTitle)
                m_model->uploadRecording();
            else if (action == closeHelp)
                m_model->close();
            else if (action == signInTitle && m_signIn)
                m_signIn();
            else if (action == plansTitle && m_openPlans)
                m_openPlans();
            else if (action == openTitle)
                platform::Workspace::openURL(m_model->phase().link);
            else if (action == revealHelp && m_model->output())
                revealFile(m_model->output()->url);
        },
        Qt::QueuedConnection);
}

void RecordingPanelView::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // Painted opaque: without a compositor a translucent window would show black behind it.
    p.fillRect(rect(), HUD::void_());
    // A pen 1 wide is centred on its path, so the inset of 0.5 fills exactly the outermost row of
    // pixels; on whole coordinates antialiasing would spread the line over two rows.
    p.setPen(QPen(HUD::border(), 1));
    p.setBrush(Qt::NoBrush);
    p.drawRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5));
    // Drawn last, so the tinted corners lie over the plain border.
    BracketCorners(9).stroke(p, QRectF(rect()).adjusted(1, 1, -1, -1), m_tint, 1.5);
}

} // namespace lumenframe
