/*
 * Shows a row of options and lets the user choose one by mouse or through assistive technology. A
 * mouse release and the accessible press action both end in pick, which stores the option, sets
 * the lighting springs going and emits selectionChanged; setSelection does the same for the model
 * but emits nothing. segmentRect gives the segment geometry for painting, hit testing and the
 * accessible rectangles. m_lit runs parallel to m_options, one spring per option, and both are
 * indexed together.
 */
#include "theme/HUDSegmented.h"

#include "theme/Blend.h"
#include "theme/HUDDraw.h"
#include "theme/Motion.h"
#include "theme/Theme.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QHash>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>

#include <algorithm>
#include <cmath>

namespace lumenframe {

namespace {
QFont segmentFont() { return HUD::tracked(HUD::mono(10.5, QFont::DemiBold), 1.0); }

// Each segment is a button for assistive technology, and the selected one says it is selected.
class SegmentAccessible : public QAccessibleInterface, public QAccessibleActionInterface {
public:
    SegmentAccessible(HUDSegmented *picker, int index) : m_picker(picker), m_index(index) {}

    // An assistive client may still hold this interface after the picker is gone. The QPointer
    // then reads null, and the methods that need the picker answer with empty values.
    bool isValid() const override { return m_picker && m_index < m_picker->options().size(); }
    // A segment has no QObject behind it, which is why its parent registers and deletes the
    // interface by hand.
    QObject *object() const override { return nullptr; }
    QWindow *window() const override { return m_picker ? m_picker->window()->windowHandle() : nullptr; }
    QAccessibleInterface *parent() const override { return QAccessible::queryAccessibleInterface(m_picker); }
    QAccessibleInterface *child(int) const override { return nullptr; }
    QAccessibleInterface *childAt(int, int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface *) const override { return -1; }
    QString text(QAccessible::Text t) const override
    {
        return t == QAccessible::Name && isValid() ? m_picker->title(m_index) : QString();
    }
    void setText(QAccessible::Text, const QString &) override {}
    QRect rect() const override
    {
        if (!isValid()) return {};
        const QRect local = m_picker->segmentRect(m_index).toAlignedRect();
        return QRect(m_picker->mapToGlobal(local.topLeft()), local.size());
    }
    QAccessible::Role role() const override { return QAccessible::Button; }
    QAccessible::State state() const override
    {
        QAccessible::State s;
        if (!isValid()) return s;
        s.selected = m_picker->selectedIndex() == m_index;
        s.disabled = !m_picker->isEnabled();
        s.invisible = !m_picker->isVisible();
        return s;
    }
    void *interface_cast(QAccessible::InterfaceType type) override
    {
        return type == QAccessible::ActionInterface ? static_cast<QAccessibleActionInterface *>(this) : nullptr;
    }

    QStringList actionNames() const override { return {pressAction()}; }
    void doAction(const QString &name) override
    {
        // Takes the same path as a click, so the binding hears of it too. A disabled picker
        // ignores the action.
        if (name == pressAction() && isValid() && m_picker->isEnabled()) m_picker->pick(m_index);
    }
    QStringList keyBindingsForAction(const QString &) const override { return {}; }

private:
    QPointer<HUDSegmented> m_picker;
    int m_index;
};

class SegmentedAccessible : public QAccessibleWidget {
public:
    explicit SegmentedAccessible(HUDSegmented *picker) : QAccessibleWidget(picker, QAccessible::Grouping) {}
    // The segments' interfaces are tied to no QObject whose end would release them, so the ids
    // registered in child are released here.
    ~SegmentedAccessible() override
    {
        for (QAccessible::Id id : std::as_const(m_children))
            QAccessible::deleteAccessibleInterface(id);
    }

    int childCount() const override { return int(picker()->options().size()); }
    // Creates a segment's interface on first request and keeps its id, so later calls return the
    // same object. indexOfChild depends on this, since it compares pointers.
    QAccessibleInterface *child(int index) const override
    {
        if (index < 0 || index >= childCount()) return nullptr;
        if (!m_children.contains(index))
            m_children.insert(index, QAccessible::registerAccessibleInterface(
                                         new SegmentAccessible(const_cast<HUDSegmented *>(picker()), index)));
        return QAccessible::accessibleInterface(m_children.value(index));
    }
    int indexOfChild(const QAccessibleInterface *child) const override
    {
        // Searches only the segments already handed out by child; any other interface gives -1.
        for (auto it = m_children.cbegin(); it != m_children.cend(); ++it) {
            if (QAccessible::accessibleInterface(it.value()) == child) return it.key();
        }
        return -1;
    }
    QAccessibleInterface *childAt(int x, int y) const override
    {
        const QPointF local = picker()->mapFromGlobal(QPoint(x, y));
        for (int i = 0; i < childCount(); ++i) {
            if (picker()->segmentRect(i).contains(local)) return child(i);
        }
        return nullptr;
    }

private:
    const HUDSegmented *picker() const { return static_cast<const HUDSegmented *>(widget()); }

    mutable QHash<int, QAccessible::Id> m_children;
};

// Null for any other object tells Qt to go on to its other factories.
QAccessibleInterface *segmentedFactory(const QString &, QObject *object)
{
    if (auto *picker = qobject_cast<HUDSegmented *>(object)) return new SegmentedAccessible(picker);
    return nullptr;
}
} // namespace

HUDSegmented::HUDSegmented(const QVariantList &options, const QVariant &selection, Title title, QWidget *parent)
    : QWidget(parent), m_options(options), m_selection(selection), m_title(std::move(title))
{
    // A static local is initialised once, so the factory is installed with the first picker and
    // not again for later ones.
    static const bool factoryInstalled = [] {
        QAccessible::installFactory(&segmentedFactory);
        return true;
    }();
    Q_UNUSED(factoryInstalled);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setAttribute(Qt::WA_TranslucentBackground);
    for (int i = 0; i < m_options.size(); ++i) {
        // The spring starts at its resting value, 1 for the selected option and 0 for the rest, so
        // the first paint already shows the selection.
        auto *lit = new SpringValue(m_options[i] == m_selection ? 1 : 0, this);
        connect(lit, &SpringValue::valueChanged, this, qOverload<>(&QWidget::update));
        m_lit.push_back(lit);
    }
}

void HUDSegmented::setSelection(const QVariant &selection)
{
    // Validity is compared as well, so going between no selection and a value counts as a change
    // whatever == says of the two.
    if (selection == m_selection && selection.isValid() == m_selection.isValid()) return;
    m_selection = selection;
    followSelection();
}

// Retargets each spring, so the old segment fades while the new one lights up. A selection that is
// not an option sends them all to 0.
void HUDSegmented::followSelection()
{
    for (int i = 0; i < int(m_lit.size()); ++i)
        m_lit[i]->animateTo(m_options[i] == m_selection ? 1 : 0);
    update();
}

// With equal options the first one is reported, although followSelection lights each of them.
int HUDSegmented::selectedIndex() const
{
    for (int i = 0; i < m_options.size(); ++i) {
        if (m_options[i] == m_selection) return i;
    }
    return -1;
}

QString HUDSegmented::title(int index) const
{
    if (index < 0 || index >= m_options.size()) return {};
    return m_title ? m_title(m_options[index]) : m_options[index].toString();
}

qreal HUDSegmented::segmentWidth(int index) const
{
    const QString title = this->title(index).toUpper();
    // Whole-pixel widths keep the segment edges on pixels, and sizeHint loses nothing when it
    // casts their sum to int. A text 81.3 wide gives 82; one 40 wide gives the minimum, 78.
    return std::max(minSegmentWidth, std::ceil(HUDDraw::textSize(title, segmentFont()).width()));
}

// The left edge is the sum of the widths before it: after segments of 78 and 90, the third starts
// at 168. In a widget taller than the row the segments are centred, so a height of 30 puts them at
// y = 2.
QRectF HUDSegmented::segmentRect(int index) const
{
    qreal x = 0;
    for (int i = 0; i < index; ++i)
        x += segmentWidth(i);
    return {x, (height() - segmentHeight) / 2, segmentWidth(index), segmentHeight};
}

QSize HUDSegmented::sizeHint() const
{
    qreal width = 0;
    for (int i = 0; i < m_options.size(); ++i)
        width += segmentWidth(i);
    return {int(width), int(segmentHeight)};
}

void HUDSegmented::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    if (m_options.isEmpty()) return;
    // The row is as wide as its segments, not as the widget, so spare width stays unpainted.
    const QRectF row(0, (height() - segmentHeight) / 2, sizeHint().width(), segmentHeight);
    painter.setClipPath(HUDDraw::roundedRect(row, radius));
    for (int i = 0; i < m_options.size(); ++i) {
        const QRectF segment = segmentRect(i);
        // Clamped so that a spring running past its target cannot push the colours beyond either
        // end of the mix.
        const qreal lit = std::clamp(m_lit[i]->value(), 0.0, 1.0);
        painter.fillRect(segment, Blend::mix(HUD::at(HUD::sunken(), 0.6), HUD::cyanSurface(), lit));
        if (i > 0) painter.fillRect(QRectF(segment.left(), segment.top(), 1, segment.height()), HUD::borderSubtle());
        HUDDraw::text(painter, segment, title(i).toUpper(), segmentFont(),
                      Blend::mix(HUD::textSecondary(), HUD::cyanText(), lit));
    }
    // Drawn last, because the segment fills would cover it.
    HUDDraw::strokeInside(painter, row, radius, 1, HUD::border());
}

void HUDSegmented::mousePressEvent(QMouseEvent *event)
{
    m_pressed = -1;
    if (event->button() != Qt::LeftButton) return;
    // QRectF counts its edges as inside, so a point on a shared edge lies in two segments. The
    // loop does not stop at the first, and the right-hand one wins.
    for (int i = 0; i < m_options.size(); ++i) {
        if (segmentRect(i).contains(event->position())) m_pressed = i;
    }
}

void HUDSegmented::mouseReleaseEvent(QMouseEvent *event)
{
    // Press and release must fall in the same segment, so dragging off cancels the click. The
    // press is cleared before pick, whose signal may run other code.
    const int pressed = m_pressed;
    m_pressed = -1;
    if (event->button() != Qt::LeftButton || pressed < 0 || !segmentRect(pressed).contains(event->position())) return;
    pick(pressed);
}

void HUDSegmented::pick(int index)
{
    if (index < 0 || index >= m_options.size()) return;
    const QVariant picked = m_options[index];
    // Picking the selected option again emits nothing. Otherwise the signal comes after the
    // selection is stored, so a listener reads the new value, and one that passes it back to
    // setSelection ends at the early return there.
    const bool changed = !(picked == m_selection);
    m_selection = picked;
    followSelection();
    if (changed) emit selectionChanged(picked);
}

} // namespace lumenframe
