#include "theme/ToolTips.h"

#include <QChildEvent>
#include <QEvent>
#include <QWidget>

namespace lumenframe::ToolTips {

namespace {

// The attribute counts on the widget under the pointer, not on its window: it is set on each widget of
// the tree, and on the ones a view makes later (a panel's buttons change with its phase).
class Marker : public QObject {
public:
    using QObject::QObject;

    void mark(QWidget *widget)
    {
        widget->setAttribute(Qt::WA_AlwaysShowToolTips);
        widget->installEventFilter(this);
        for (QObject *child : widget->children())
            if (child->isWidgetType()) mark(static_cast<QWidget *>(child));
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::ChildAdded) {
            QObject *child = static_cast<QChildEvent *>(event)->child();
            if (child->isWidgetType()) mark(static_cast<QWidget *>(child));
        }
        return QObject::eventFilter(watched, event);
    }
};

} // namespace

void showWhileInactive(QWidget *window) { (new Marker(window))->mark(window); }

} // namespace lumenframe::ToolTips
