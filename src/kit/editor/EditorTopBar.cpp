/*
 * Lays out the bar's controls in one row and keeps them in step with the model. Clicks and the
 * upload shortcut call the model; its signals lead back to followHistory() and followUpload(),
 * which read the state afresh and set text, visibility and enabled states from it. The constructor
 * runs both once at its end, because they use controls that must exist by then and the signals
 * report only later changes.
 */
#include "editor/EditorTopBar.h"

#include "editor/DragOutView.h"
#include "editor/EditorModel.h"
#include "editor/UploadButton.h"
#include "theme/HUDButtonStyle.h"
#include "theme/HUDChip.h"
#include "theme/HUDIconButton.h"
#include "theme/HUDLabel.h"
#include "theme/KeyNotation.h"
#include "theme/OverhangItem.h"
#include "theme/Theme.h"

#include <QAction>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QPainter>

namespace lumenframe {

namespace {

HUDButtonBody *textButton(const QString &title, HUDButtonStyle style, const QString &symbol, const QString &help,
                          QWidget *parent)
{
    auto *button = new HUDButtonBody(title, style, parent);
    button->setSymbol(symbol);
    button->setToolTip(help);
    // A click must leave the keyboard on the canvas, where the tool letters work.
    button->setFocusPolicy(Qt::NoFocus);
    return button;
}

} // namespace

QString EditorTopBar::kindText(const EditorModel &model)
{
    return model.kind() ? CaptureRecord::rawValue(*model.kind()) : QStringLiteral("capture");
}

QString EditorTopBar::timeText(const QDateTime &date)
{
    // Converted to local time first: 14:05:09 UTC reads 16:05:09 on a machine two hours ahead. The
    // C locale keeps the digits the same whatever the user's locale.
    return QLocale::c().toString(date.toLocalTime(), QStringLiteral("HH:mm:ss"));
}

// `model` is empty once moved into m_model, so the body goes through the member.
EditorTopBar::EditorTopBar(std::shared_ptr<EditorModel> model, QWidget *parent)
    : QWidget(parent), m_model(std::move(model))
{
    setFixedHeight(barHeight);
    auto *layout = new QHBoxLayout(this);
    // Paddings and spacings are measured between what the controls draw: each control that draws
    // beyond its frame is laid out by its frame (OverhangItem).
    layout->setContentsMargins(12, 0, 14, 0);
    layout->setSpacing(10);
    const auto add = [layout](QWidget *widget, int overhang) { layout->addItem(new OverhangItem(widget, overhang)); };

    auto *identity = new QHBoxLayout;
    identity->setSpacing(8);
    m_kind = new HUDChip(kindText(*m_model), HUD::cyan(), this);
    auto *time = new QLabel(timeText(m_model->createdAt()), this);
    time->setFont(HUD::mono(12, QFont::Medium));
    QPalette palette = time->palette();
    palette.setColor(QPalette::WindowText, HUD::text());
    time->setPalette(palette);
    m_outputSize = new HUDLabel(QString(), QColor(), HUDLabel::defaultSize, QFont::Medium, this);
    // Fixed at its size hint, the label leaves spare width to the stretch that follows.
    m_outputSize->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    identity->addWidget(m_kind);
    identity->addWidget(time);
    identity->addWidget(m_outputSize);
    layout->addLayout(identity);
    // The spacer keeps at least 12 points, and the stack's spacing stands on both of its sides.
    layout->addStretch(1);
    // Qt puts the layout's spacing once between two controls, not again around a spacer. So 22
    // fixed points plus that 10 give the intended minimum of 10 + 12 + 10 = 32.
    layout->addSpacing(10 + 12);

    // The callbacks capture `this`, which is valid as long as they can run, since the buttons are
    // children of the bar.
    m_undo = new HUDIconButton(
        QStringLiteral("arrow.uturn.backward"), KeyNotation::inText(QStringLiteral("Undo (⌘Z)")), false, QColor(),
        [this] { m_model->undo(); }, this);
    m_redo = new HUDIconButton(
        QStringLiteral("arrow.uturn.forward"), KeyNotation::inText(QStringLiteral("Redo (⇧⌘Z)")), false, QColor(),
        [this] { m_model->redo(); }, this);
    m_uncrop = textButton(QStringLiteral("Uncrop"), HUDButtonStyle(HUDButtonStyle::Kind::ghost, true), QString(),
                          QString(), this);
    connect(m_uncrop, &QAbstractButton::clicked, this, [this] { m_model->resetCrop(); });
    for (QWidget *w : {static_cast<QWidget *>(m_undo), static_cast<QWidget *>(m_redo)})
        w->setFocusPolicy(Qt::NoFocus);
    add(m_undo, HUDIconButton::overhang);
    add(m_redo, HUDIconButton::overhang);
    add(m_uncrop, HUDButtonStyle::overhang);

    auto *divider = m_divider = new QWidget(this);
    divider->setFixedSize(1, 22);
    // A plain QWidget draws nothing of its own; with this set, Qt fills it with the palette's
    // Window colour chosen below.
    divider->setAutoFillBackground(true);
    QPalette dividerPalette = divider->palette();
    dividerPalette.setColor(QPalette::Window, HUD::border());
    divider->setPalette(dividerPalette);
    layout->addWidget(divider);

    m_dragOut = new DragOutView(m_model, this);
    add(m_dragOut, DragOutView::overhang);

    m_save =
        textButton(QStringLiteral("Save"), HUDButtonStyle(HUDButtonStyle::Kind::standard, false),
                   QStringLiteral("arrow.down.to.line"), KeyNotation::inText(QStringLiteral("Save PNG (⌘S)")), this);
    connect(m_save, &QAbstractButton::clicked, this, [this] { m_model->save(); });
    m_copy = textButton(QStringLiteral("Copy"), HUDButtonStyle(HUDButtonStyle::Kind::primary, false),
                        QStringLiteral("doc.on.doc"), KeyNotation::inText(QStringLiteral("Copy PNG (⌘C)")), this);
    connect(m_copy, &QAbstractButton::clicked, this, [this] { m_model->copyToClipboard(); });
    m_upload = new UploadButton(this);
    connect(m_upload, &QAbstractButton::clicked, this, [this] { m_model->upload(); });
    add(m_save, HUDButtonStyle::overhang);
    add(m_copy, HUDButtonStyle::overhang);
    add(m_upload, HUDButtonStyle::overhang);

    // ⌘U: an action of the window, so it works wherever the focus is in it; a disabled button's
    // action is disabled too.
    m_uploadAction = new QAction(QStringLiteral("Upload"), this);
    m_uploadAction->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_U));
    m_uploadAction->setShortcutContext(Qt::WindowShortcut);
    connect(m_uploadAction, &QAction::triggered, this, [this] { m_model->upload(); });
    // A shortcut works only once its action is added to a widget; adding it here ties ⌘U to the
    // window that holds the bar.
    addAction(m_uploadAction);

    // The model is shared and may outlive the bar; with `this` as receiver, Qt drops these
    // connections when the bar is destroyed. followUpload() hangs on both signals because an edit,
    // and not just a step of the upload, can change whether the upload is still current.
    connect(m_model.get(), &EditorModel::historyChanged, this, &EditorTopBar::followHistory);
    connect(m_model.get(), &EditorModel::uploadStateChanged, this, &EditorTopBar::followUpload);
    connect(m_model.get(), &EditorModel::historyChanged, this, &EditorTopBar::followUpload);
    followHistory();
    followUpload();
}

void EditorTopBar::followHistory()
{
    const Size output = m_model->outputSize();
    // The casts drop any fraction, so a width of 1280.7 would read 1280.
    m_outputSize->setText(QStringLiteral("%1 × %2 px").arg(qint64(output.width)).arg(qint64(output.height)));
    m_undo->setEnabled(m_model->history().canUndo());
    m_redo->setEnabled(m_model->history().canRedo());
    // Uncrop is shown only while there is a crop to reset.
    m_uncrop->setVisible(m_model->state().crop.has_value());
}

void EditorTopBar::followUpload()
{
    // Availability is read only here, so a change in it shows at the next history or upload
    // signal. Button and shortcut get the same value and so agree.
    const bool available = m_model->uploader().isAvailable();
    m_upload->setState(m_model->uploadState(), m_model->uploadIsCurrent(), available);
    m_uploadAction->setEnabled(available);
}

void EditorTopBar::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    // At 55 % opacity the parent's background shows through, so the bar's final colour depends on
    // what lies behind it.
    painter.fillRect(rect(), HUD::at(HUD::raised(), 0.55));
}

} // namespace lumenframe
