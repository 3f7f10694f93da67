/*
 * Turns mouse and key input into changes of the editor model. A press starts a gesture, moves
 * rebuild a draft, crop or moved preview from the press point, and the release commits the result
 * and clears the gesture, so the model sees one change per drag. Pointer positions arrive in view
 * points and pass through toImage() before they reach a mark; region() and fit() define that
 * mapping for both directions. Text takes another path: a child line edit collects it, and
 * closeTextField() is the single place where it becomes a mark.
 */
#include "editor/CanvasView.h"

#include "editor/CursorReadout.h"
#include "editor/EditorModel.h"
#include "theme/Theme.h"

#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QTimer>

#include <cmath>

namespace lumenframe {

namespace {

// The least a mark must measure, in image pixels, to be kept.
constexpr double minimumArrowLength = 4;
constexpr double minimumBox = 3;
constexpr double minimumPixelation = 4;
// The inline field's least width and the room it keeps after its text, in view points.
constexpr double minimumFieldWidth = 140;
constexpr double fieldTextRoom = 24;

bool snaps(const QInputEvent *event) { return event->modifiers() & Qt::ShiftModifier; }

} // namespace

CanvasView::CanvasView(std::shared_ptr<EditorModel> model, QWidget *parent) : QWidget(parent), m_model(std::move(model))
{
    setFocusPolicy(Qt::StrongFocus);
    // Without tracking, moves arrive only while a button is held, and the pixel readout and cursor
    // would not follow a hovering pointer.
    setMouseTracking(true);
    // Qt no longer clears the background first, so painting has to cover the whole exposed area
    // itself.
    setAttribute(Qt::WA_OpaquePaintEvent);
    // Like the model's own change notice, handled on the next turn of the event loop, once per burst.
    connect(m_model.get(), &EditorModel::changed, this, [this] {
        // The first change of a burst queues the timer and the others return here. The flag drops
        // before modelChanged() runs, so a change raised from inside it queues a new turn.
        if (m_changePending) return;
        m_changePending = true;
        QTimer::singleShot(0, this, [this] {
            m_changePending = false;
            modelChanged();
        });
    });
    // Counted at once rather than with the delayed handler above, so a repaint that comes in
    // between already sees the new number.
    connect(m_model.get(), &EditorModel::historyChanged, this, [this] { ++m_revision; });
}

CanvasView::~CanvasView()
{
    // An open field would otherwise end while QWidget's destructor deletes it, after this canvas's
    // members are gone, and its end-of-editing handler would run on them. Closing the window takes the
    // focus from the field, which keeps the text; so does this.
    closeTextField(true);
}

Rect CanvasView::region() const
{
    const auto &crop = m_model->state().crop;
    // While the crop tool is chosen the whole image shows, so an existing crop can be drawn anew
    // beyond its old edges.
    if (m_model->tool() != EditorTool::crop && crop) return *crop;
    return m_model->imageRect();
}

ScreenGeometry::Fit CanvasView::fit() const
{
    const Rect r = region();
    // The last argument is in view points per image pixel: a capture with point scale 2 passes
    // 0.5, its natural size in points.
    return ScreenGeometry::fit(r.size, Size{double(width()), double(height())}, fitMargin, 1 / m_model->pointScale());
}

Rect CanvasView::toView(const Rect &r) const
{
    const Rect shown = region();
    // With a region starting at x 100, a scale of 0.5 and an origin at 40, image x 300 lands on
    // (300 - 100) * 0.5 + 40 = 140.
    const auto f = fit();
    return Rect((r.minX() - shown.minX()) * f.scale + f.origin.x, (r.minY() - shown.minY()) * f.scale + f.origin.y,
                r.width() * f.scale, r.height() * f.scale);
}

Point CanvasView::toView(Point p) const
{
    const Rect shown = region();
    const auto f = fit();
    return {(p.x - shown.minX()) * f.scale + f.origin.x, (p.y - shown.minY()) * f.scale + f.origin.y};
}

Point CanvasView::toImage(Point p) const
{
    const Rect shown = region();
    const auto f = fit();
    // The inverse of toView(): view x 140 in the same example gives 100 + (140 - 40) / 0.5 = 300.
    // The result is not clamped, so a pointer in the margin yields a point outside the region.
    return {shown.minX() + (p.x - f.origin.x) / f.scale, shown.minY() + (p.y - f.origin.y) / f.scale};
}

// Decides at mouse release whether a draft becomes a mark. A click without a drag leaves an arrow
// or box of size zero, which fails; a box of 2 x 50 fails too, since both sides must reach the
// least size. A pen or marker click passes, because the press already stored one point.
bool CanvasView::isMeaningful(const Annotation &mark)
{
    const auto &kind = mark.kind;
    if (const auto *arrow = kind.as<AnnotationKind::Arrow>())
        return std::hypot(arrow->to.x - arrow->from.x, arrow->to.y - arrow->from.y) >= minimumArrowLength;
    if (const auto *box = kind.as<AnnotationKind::Rectangle>()) {
        const Rect r = box->rect.standardized();
        return r.width() >= minimumBox && r.height() >= minimumBox;
    }
    if (const auto *area = kind.as<AnnotationKind::Pixelate>()) {
        const Rect r = area->rect.standardized();
        return r.width() >= minimumPixelation && r.height() >= minimumPixelation;
    }
    if (const auto *text = kind.as<AnnotationKind::Text>()) return !text->string.isEmpty();
    if (const auto *pen = kind.as<AnnotationKind::Pen>()) return !pen->points.empty();
    if (const auto *marker = kind.as<AnnotationKind::Marker>()) return !marker->points.empty();
    return false;
}

void CanvasView::simulateDraft(const std::optional<Annotation> &draft, const std::optional<Rect> &crop)
{
    m_draft = draft;
    m_draftCrop = crop;
    update();
}

void CanvasView::modelChanged()
{
    update();
    updateCursor(Point::fromQt(mapFromGlobal(QCursor::pos())));
    // Covers a tool change made outside the canvas, such as by a toolbar. With no field open
    // endText() returns at once, so calling it on each change costs nothing.
    if (m_model->tool() != EditorTool::text) endText(true);
}

void CanvasView::updateReadout(Point q)
{
    // Tests against the region and not the image, so pixels hidden by the crop give no readout.
    if (region().contains(q))
        m_model->readout().setPixel(q);
    else
        m_model->readout().setPixel(std::nullopt);
}

void CanvasView::updateCursor(Point p)
{
    if (!toView(region()).contains(p)) {
        unsetCursor();
        return;
    }
    switch (m_model->tool()) {
    case EditorTool::select:
        setCursor(Qt::ArrowCursor);
        break;
    case EditorTool::text:
        setCursor(Qt::IBeamCursor);
        break;
    default:
        setCursor(Qt::CrossCursor);
        break;
    }
}

// No more moves arrive once the pointer is outside, so the last pixel would otherwise stay in the
// readout.
void CanvasView::leaveEvent(QEvent *) { m_model->readout().setPixel(std::nullopt); }

void CanvasView::clearGesture()
{
    m_dragOrigin.reset();
    m_draft.reset();
    m_draftCrop.reset();
    m_moving.reset();
    m_preview.reset();
}

void CanvasView::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton) return;
    // Taking focus ends an open text field (it commits its text), and Qt moves the focus to the
    // canvas before it delivers the click: a field ended in this same turn counts as open, so this
    // click only ends it and never opens a second one.
    const bool fieldWasOpen = m_textField || m_fieldEndedThisTurn;
    setFocus(Qt::MouseFocusReason);
    const Point p = Point::fromQt(event->position());
    const Point q = toImage(p);
    const Rect bounds = m_model->imageRect();
    // Box, arrow and crop drags start at the clamped point, so a press in the margin begins at the
    // image's edge. Selection and freehand strokes use the unclamped q.
    const Point c = ScreenGeometry::clamp(q, bounds);
    const double s = fit().scale;
    const RGBA color = m_model->color();
    const double width = m_model->lineWidth();

    switch (m_model->tool()) {
    case EditorTool::select: {
        // The tolerance is set in view points and divided by the scale to stay equally easy to hit
        // at any zoom: 6 points at scale 0.5 are 12 image pixels.
        if (const auto hit = m_model->state().hit(q, hitTolerance / s)) {
            m_model->setSelection(hit->id);
            // Keeps the whole state as it was at the press; the moves work from this copy and the
            // model stays untouched until the release.
            m_moving = Moving{hit->id, q, m_model->state()};
        } else {
            m_model->setSelection(std::nullopt);
        }
        break;
    }
    case EditorTool::arrow:
        m_dragOrigin = c;
        m_draft = Annotation(AnnotationKind::arrow(c, c), color, width);
        break;
    case EditorTool::rectangle:
        m_dragOrigin = c;
        m_draft = Annotation(AnnotationKind::rectangle(Rect(c, Size{})), color, width);
        break;
    case EditorTool::pixelate:
        m_dragOrigin = c;
        m_draft = Annotation(AnnotationKind::pixelate(Rect(c, Size{})), color, width);
        break;
    case EditorTool::pen:
        m_draft = Annotation(AnnotationKind::pen({q}), color, width);
        break;
    case EditorTool::marker:
        m_draft = Annotation(AnnotationKind::marker({q}), color, width);
        break;
    case EditorTool::text:
        // The focus change above may already have closed the field, and endText() then does
        // nothing; the branch still matters because it keeps beginText() from running.
        if (fieldWasOpen)
            endText(true);
        else if (toView(region()).contains(p))
            beginText(p, q);
        break;
    case EditorTool::crop:
        m_dragOrigin = c;
        m_draftCrop = Rect(c, Size{});
        break;
    }
    update();
}

void CanvasView::mouseMoveEvent(QMouseEvent *event)
{
    const Point p = Point::fromQt(event->position());
    const Point q = toImage(p);
    // Readout and cursor come before the button test so that they also follow a pointer that is
    // not dragging.
    updateReadout(q);
    updateCursor(p);
    if (!(event->buttons() & Qt::LeftButton)) return;

    const Rect bounds = m_model->imageRect();
    // The draft before this move, needed so that the place it leaves is repainted along with the
    // place it takes.
    const std::optional<Annotation> before = m_draft;
    switch (m_model->tool()) {
    case EditorTool::select: {
        if (!m_moving) return;
        const auto index = m_moving->base.index(m_moving->id);
        if (!index) return;
        EditorState preview = m_moving->base;
        // The offset runs from the press point and is applied to the untouched base, not to the
        // previous preview, so successive moves do not add up.
        preview.annotations[*index] = preview.annotations[*index].translated(q - m_moving->start);
        m_preview = std::move(preview);
        break;
    }
    case EditorTool::arrow: {
        if (!m_dragOrigin || !m_draft) return;
        Point e = ScreenGeometry::clamp(q, bounds);
        if (snaps(event)) {
            const Vector d = e - *m_dragOrigin;
            const double length = std::hypot(d.dx, d.dy);
            // Rounds the direction to the nearest multiple of 45 degrees and keeps the length. A
            // drag by (100, 30) points about 17 degrees off the axis, rounds to 0 and ends at
            // about (104.4, 0) from the start.
            const double angle = std::round(std::atan2(d.dy, d.dx) / (M_PI / 4)) * (M_PI / 4);
            e = *m_dragOrigin + Vector{length * std::cos(angle), length * std::sin(angle)};
        }
        m_draft->kind = AnnotationKind::arrow(*m_dragOrigin, e);
        break;
    }
    case EditorTool::rectangle:
    case EditorTool::pixelate: {
        if (!m_dragOrigin || !m_draft) return;
        const Rect r = ScreenGeometry::selectionRect(*m_dragOrigin, q, bounds, snaps(event));
        m_draft->kind =
            m_model->tool() == EditorTool::rectangle ? AnnotationKind::rectangle(r) : AnnotationKind::pixelate(r);
        break;
    }
    case EditorTool::pen:
    case EditorTool::marker: {
        if (!m_draft) return;
        const std::vector<Point> *points = nullptr;
        if (const auto *pen = m_draft->kind.as<AnnotationKind::Pen>()) points = &pen->points;
        if (const auto *marker = m_draft->kind.as<AnnotationKind::Marker>()) points = &marker->points;
        if (!points) return;
        // Skips points too close to the last one kept, which limits the length of the list: 1.5
        // view points at scale 0.5 are 3 image pixels. Nothing changed, so no repaint is needed
        // either.
        if (!points->empty() && std::hypot(q.x - points->back().x, q.y - points->back().y) < penStep / fit().scale)
            return;
        // A copy is needed because points refers into the draft's kind, which the assignment below
        // replaces.
        std::vector<Point> next = *points;
        next.push_back(q);
        m_draft->kind = m_model->tool() == EditorTool::pen ? AnnotationKind::pen(std::move(next))
                                                           : AnnotationKind::marker(std::move(next));
        break;
    }
    case EditorTool::text:
        return;
    case EditorTool::crop:
        if (!m_dragOrigin) return;
        m_draftCrop = ScreenGeometry::selectionRect(*m_dragOrigin, q, bounds, snaps(event));
        break;
    }
    // Only a draft other than a pixelation gets the partial repaint; pixelations, crops and moved
    // marks repaint the whole view.
    if (m_draft && !m_draft->isPixelate())
        updateDraft(before);
    else
        update();
}

void CanvasView::updateDraft(const std::optional<Annotation> &before)
{
    Rect area = m_draft->bounds();
    if (before) area = area.united(before->bounds());
    // Room for what reaches past a mark's bounds: a highlight's soft edge, an arrow's head.
    const double pad = m_draft->lineWidth * 6 * fit().scale + 4;
    const Rect dirty = toView(area).insetBy(-pad, -pad);
    // Without a usable area the whole view is repainted, so the draft cannot go missing from the
    // screen.
    if (dirty.isNull() || dirty.isEmpty()) {
        update();
        return;
    }
    // The aligned rectangle rounds outwards, so pixels covered only in part are repainted too.
    update(dirty.toQt().toAlignedRect());
}

void CanvasView::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton) return;
    switch (m_model->tool()) {
    case EditorTool::select:
        // A preview exists only after a move, so a plain click that selects a mark commits
        // nothing. The commit has to come before clearGesture(), which discards the preview.
        if (m_preview) m_model->commit(*m_preview);
        break;
    case EditorTool::crop:
        // A crop below 8 pixels on either side changes neither the state nor the tool, so an
        // accidental click keeps the crop tool ready.
        if (m_draftCrop && m_draftCrop->width() >= minimumCrop && m_draftCrop->height() >= minimumCrop) {
            m_model->commit(EditorState(m_model->state().annotations, m_draftCrop->integral()));
            // Leaving the crop tool is what makes region() return the new crop, so the view now
            // fits to it.
            m_model->setTool(EditorTool::select);
        }
        break;
    case EditorTool::text:
        break;
    default:
        if (m_draft && isMeaningful(*m_draft)) m_model->add(*m_draft);
        break;
    }
    clearGesture();
    update();
}

void CanvasView::keyPressEvent(QKeyEvent *event)
{
    const bool commandHeld = event->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier);
    const QString characters = event->text().toLower();
    // Shift is not among the excluded modifiers and the text is lowercased, so a tool key works
    // with Shift or Caps Lock as well, while shortcuts with Control, Alt or Meta pass by.
    if (!commandHeld && !characters.isEmpty()) {
        const QChar c = characters.front();
        for (EditorTool tool : EditorTools::allCases) {
            if (EditorTools::key(tool) == c) {
                m_model->setTool(tool);
                return;
            }
        }
        // Digits count from 1, so 1 picks the swatch at index 0. A character that is not a digit
        // gives -1 and fails the range test.
        const int n = c.digitValue();
        if (n >= 1 && n <= int(Palette::swatches.size())) {
            m_model->setColor(Palette::swatches[std::size_t(n - 1)]);
            return;
        }
    }
    // One point in image pixels, or ten with Shift: at point scale 2 an arrow key moves the mark
    // by 2 or 20 pixels.
    const double step = m_model->pointScale() * (event->modifiers() & Qt::ShiftModifier ? 10 : 1);
    switch (event->key()) {
    case Qt::Key_Backspace:
    case Qt::Key_Delete:
        m_model->deleteSelection();
        return;
    case Qt::Key_Escape:
        // Escape first abandons a drawn mark or crop and leaves the selection alone; only without
        // one does it clear the selection.
        if (!m_draft && !m_draftCrop) {
            m_model->setSelection(std::nullopt);
        } else {
            m_draft.reset();
            m_draftCrop.reset();
            m_dragOrigin.reset();
            update();
        }
        return;
    case Qt::Key_Left:
        m_model->nudgeSelection({-step, 0});
        return;
    case Qt::Key_Right:
        m_model->nudgeSelection({step, 0});
        return;
    // Image y grows downwards, so Down adds and Up subtracts.
    case Qt::Key_Down:
        m_model->nudgeSelection({0, step});
        return;
    case Qt::Key_Up:
        m_model->nudgeSelection({0, -step});
        return;
    default:
        QWidget::keyPressEvent(event);
    }
}

// Tab must not move the focus away from the canvas, or the tool keys would stop working.
bool CanvasView::focusNextPrevChild(bool) { return false; }

void CanvasView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Waits a turn for the window to settle its own focus, then takes it only if no child widget
    // holds it, so the tool keys work without a first click.
    QTimer::singleShot(0, this, [this] {
        QWidget *top = window();
        if (!top->focusWidget() || top->focusWidget() == top) setFocus(Qt::OtherFocusReason);
    });
}

// ---- Inline text

void CanvasView::beginText(Point p, Point q)
{
    const double s = fit().scale;
    // The font size in image pixels, the same product closeTextField() gives the finished mark; F
    // is that size on screen. A size of 18 points at point scale 2 is 36 pixels, and at a fit
    // scale of 0.2 shows as 7.2, which the next step raises to a readable 9.
    const double f = StrokeSizes::fontPoints(m_model->stroke()) * m_model->pointScale();
    const double F = s * f;
    const double shown = std::max(9.0, F);
    auto *field = new QLineEdit(this);
    field->setFont(HUD::nsMono(shown, QFont::Bold));
    field->setFrame(false);
    field->setPlaceholderText(QStringLiteral("Type…"));
    const QColor textColor = m_model->color().color();
    const QColor plate = Palette::void_.withAlpha(0.84).color();
    field->setStyleSheet(QStringLiteral("QLineEdit { border: none; padding: 0 2px; color: %1; background: rgba(%2, %3, "
                                        "%4, %5); }")
                             .arg(textColor.name(QColor::HexArgb))
                             .arg(plate.red())
                             .arg(plate.green())
                             .arg(plate.blue())
                             .arg(plate.alphaF()));
    // The field is as high as the font it shows, also where a small zoom would make the text smaller
    // than its least size.
    field->setGeometry(int(std::floor(p.x)), int(std::floor(p.y)), int(std::ceil(std::max(minimumFieldWidth, 7 * F))),
                       int(std::ceil(shown * 1.45)));
    field->installEventFilter(this);
    connect(field, &QLineEdit::textChanged, this, &CanvasView::resizeTextField);
    // Enter raises both of these signals and a loss of focus raises the second. The first to
    // arrive closes the field and disconnects it, so the text is added once.
    connect(field, &QLineEdit::returnPressed, this, [this] { endText(true); });
    connect(field, &QLineEdit::editingFinished, this, [this] { endText(true); });
    m_textField = field;
    // The mark is placed from this image point and not from the field's geometry, so later changes
    // of the view do not shift it.
    m_textOrigin = q;
    field->show();
    field->setFocus(Qt::OtherFocusReason);
    m_model->setEditingText(true);
}

void CanvasView::resizeTextField()
{
    if (!m_textField) return;
    const int advance = m_textField->fontMetrics().horizontalAdvance(m_textField->text());
    // Follows the text in both directions but stays at least 140 wide: text 200 wide gives 224,
    // and text 100 wide gives 140.
    m_textField->resize(int(std::ceil(std::max(minimumFieldWidth, advance + fieldTextRoom))), m_textField->height());
}

bool CanvasView::eventFilter(QObject *watched, QEvent *event)
{
    // Escape in the field drops the text and goes no further: the canvas would clear the selection.
    if (watched == m_textField && event->type() == QEvent::KeyPress &&
        static_cast<QKeyEvent *>(event)->key() == Qt::Key_Escape) {
        endText(false);
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

void CanvasView::endText(bool commit)
{
    if (!closeTextField(commit)) return;
    // Lets a click delivered later in this turn know that it was the one that ended the field; the
    // timer clears the flag before later clicks.
    m_fieldEndedThisTurn = true;
    QTimer::singleShot(0, this, [this] { m_fieldEndedThisTurn = false; });
    // Returns the keyboard to the canvas, so tool keys and nudging work again after typing.
    setFocus(Qt::OtherFocusReason);
    update();
}

bool CanvasView::closeTextField(bool commit)
{
    if (!m_textField) return false;
    QLineEdit *field = m_textField;
    // Cleared before anything else happens to the field, so a nested call finds none open and
    // returns false instead of adding the text twice.
    m_textField = nullptr;
    const QString text = field->text().trimmed();
    // This may run inside one of the field's own signals: cut it loose, and let it go later.
    field->disconnect(this);
    field->removeEventFilter(this);
    field->hide();
    field->deleteLater();
    m_model->setEditingText(false);
    // Text that is blank after trimming adds no mark, so opening a field and clicking away leaves
    // the document as it was.
    if (commit && !text.isEmpty() && m_textOrigin) {
        const StrokeSize stroke = m_model->stroke();
        m_model->add(Annotation(
            AnnotationKind::text(*m_textOrigin, text, StrokeSizes::fontPoints(stroke) * m_model->pointScale()),
            m_model->color(), m_model->lineWidth()));
    }
    m_textOrigin.reset();
    return true;
}

// ---- Standard commands

bool CanvasView::respondsTo(StandardAction action) const
{
    switch (action) {
    case StandardAction::copy:
    case StandardAction::saveDocument:
    case StandardAction::undo:
    case StandardAction::redo:
    case StandardAction::delete_:
        return true;
    default:
        return false;
    }
}

bool CanvasView::canPerform(StandardAction action) const
{
    switch (action) {
    case StandardAction::undo:
        return m_model->history().canUndo();
    case StandardAction::redo:
        return m_model->history().canRedo();
    case StandardAction::delete_:
        return m_model->selection().has_value();
    // Copy and save need no precondition. Actions the canvas does not handle also land here, so
    // the answer means something only for those respondsTo() accepts.
    default:
        return true;
    }
}

void CanvasView::perform(StandardAction action)
{
    switch (action) {
    case StandardAction::copy:
        m_model->copyToClipboard();
        break;
    case StandardAction::saveDocument:
        m_model->save();
        break;
    case StandardAction::undo:
        m_model->undo();
        break;
    case StandardAction::redo:
        m_model->redo();
        break;
    case StandardAction::delete_:
        m_model->deleteSelection();
        break;
    default:
        break;
    }
}

} // namespace lumenframe
