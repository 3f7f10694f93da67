#pragma once

// The main menu's commands that have no fixed target: each goes to the widget with keyboard focus, or
// the nearest of its parents, that answers it (the editor canvas answers Save, Undo, Redo, Copy and
// Delete; the editor window answers Close). A text field keeps its own editing keys.

class QWidget;

namespace lumenframe {

enum class StandardAction { saveDocument, performClose, undo, redo, cut, copy, paste, selectAll, delete_ };

class ActionResponder {
public:
    virtual ~ActionResponder() = default;
    // Whether the widget answers the action at all.
    virtual bool respondsTo(StandardAction action) const = 0;
    // Whether the menu item is enabled now (asked only for actions the widget answers).
    virtual bool canPerform(StandardAction action) const = 0;
    virtual void perform(StandardAction action) = 0;
};

// The first responder from `start` up through its parents that answers `action`; null when none.
ActionResponder *responderFor(StandardAction action, QWidget *start);

} // namespace lumenframe
