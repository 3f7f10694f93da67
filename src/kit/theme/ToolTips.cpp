#include "theme/ToolTips.h"

#include <QChildEvent>
#include <QEvent>
#include <QWidget>

#include "ShownText.h"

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

QString plain(const QString &text)
{
    if (text.isEmpty()) return {};
    const ShownText::Start start = ShownText::start(text, longest);
    const QString shown = start.cut ? start.text + QStringLiteral("…") : start.text;
    // A paragraph is markup to Qt, so its content is never read as such; it keeps blanks as they are
    // and still wraps, a long word where the tooltip ends.
    return QStringLiteral("<p style=\"white-space:pre-wrap\">") + shown.toHtmlEscaped() + QStringLiteral("</p>");
}

} // namespace lumenframe::ToolTips
