/*
 * Steers what Qt's accessibility layer sees of a marked widget. Marking stores a mode as a dynamic
 * property on the widget; the factory, which Qt asks when it needs an interface for an object,
 * reads that property and answers with a childless one.
 */
#include "theme/Accessibility.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QWidget>

namespace lumenframe::Accessibility {

namespace {

constexpr const char *modeProperty = "lumenframeAccessibility";
// Starts at 1 because a widget without the property reads as 0, for which the factory returns null
// and leaves the object to Qt's other factories.
enum Mode { hidden = 1, single = 2 };

class LeafInterface : public QAccessibleWidget {
public:
    LeafInterface(QWidget *widget, bool invisible)
        : QAccessibleWidget(widget, invisible ? QAccessible::NoRole : QAccessible::StaticText), m_invisible(invisible)
    {
    }

    int childCount() const override { return 0; }
    QAccessibleInterface *child(int) const override { return nullptr; }
    int indexOfChild(const QAccessibleInterface *) const override { return -1; }
    QAccessibleInterface *childAt(int, int) const override { return nullptr; }

    QAccessible::State state() const override
    {
        QAccessible::State s = QAccessibleWidget::state();
        if (m_invisible) s.invisible = true;
        return s;
    }

private:
    bool m_invisible;
};

QAccessibleInterface *factory(const QString &, QObject *object)
{
    // The factory is asked about objects of other kinds too; this test makes the casts below
    // valid.
    if (!object || !object->isWidgetType()) return nullptr;
    const int mode = object->property(modeProperty).toInt();
    if (mode == hidden) return new LeafInterface(static_cast<QWidget *>(object), true);
    if (mode == single) return new LeafInterface(static_cast<QWidget *>(object), false);
    return nullptr;
}

void mark(QWidget *widget, Mode mode)
{
    // The static's initializer runs once, so the factory is installed a single time however many
    // widgets are marked.
    static const bool installed = [] {
        QAccessible::installFactory(&factory);
        return true;
    }();
    Q_UNUSED(installed);
    // Set before the query below, which may itself call the factory.
    widget->setProperty(modeProperty, int(mode));
    // Setting a name caches the plain interface at once; drop it so the next query asks the factory.
    QAccessibleInterface *current = QAccessible::queryAccessibleInterface(widget);
    if (current && !dynamic_cast<LeafInterface *>(current))
        QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(current));
}

} // namespace

void hide(QWidget *widget) { mark(widget, hidden); }

void readAsOne(QWidget *widget) { mark(widget, single); }

} // namespace lumenframe::Accessibility
