/*
 * Finds a menu command's target by climbing from the start widget, passing over responders that
 * don't answer the action.
 */
#include "windowbase/ActionResponder.h"

#include <QWidget>

namespace lumenframe {

ActionResponder *responderFor(StandardAction action, QWidget *start)
{
    for (QWidget *w = start; w; w = w->parentWidget()) {
        if (auto *responder = dynamic_cast<ActionResponder *>(w); responder && responder->respondsTo(action))
            return responder;
    }
    return nullptr;
}

} // namespace lumenframe
