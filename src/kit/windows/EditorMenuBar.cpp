/*
 * Fills an editor's menu bar with two sorts of command. Those in the application menu call a
 * function directly. Those in File and Edit carry a StandardAction, which send() offers first to a
 * focused text field and then to the responder found from the focused widget. Opening File or Edit
 * greys out what cannot be carried out at that moment, and closing it enables everything again.
 */
#include "windows/EditorMenuBar.h"

#include "windowbase/ActionResponder.h"
#include "windows/AboutBox.h"
#include "windows/AppKeys.h"

#include <QAction>
#include <QApplication>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>

namespace lumenframe {

namespace {

// A text field keeps its own editing commands, as it keeps their keys.
bool performInTextField(StandardAction action)
{
    auto *field = qobject_cast<QLineEdit *>(QApplication::focusWidget());
    if (!field) return false;
    switch (action) {
    // These cases return true even if the field had nothing to undo, cut or paste, so the command
    // does not pass on to a responder behind the field.
    case StandardAction::undo:
        field->undo();
        return true;
    case StandardAction::redo:
        field->redo();
        return true;
    case StandardAction::cut:
        field->cut();
        return true;
    case StandardAction::copy:
        field->copy();
        return true;
    case StandardAction::paste:
        field->paste();
        return true;
    case StandardAction::selectAll:
        field->selectAll();
        return true;
    // Save and Close mean nothing to a text field, so send() goes on to look for a responder.
    default:
        return false;
    }
}

void send(StandardAction action)
{
    if (performInTextField(action)) return;
    // With no widget focused, the search starts at the active window, so its commands still work.
    QWidget *start = QApplication::focusWidget() ? QApplication::focusWidget() : QApplication::activeWindow();
    if (ActionResponder *responder = responderFor(action, start); responder && responder->canPerform(action))
        responder->perform(action);
}

QAction *command(QMenu *menu, const QString &title, const QKeySequence &keys, std::function<void()> run)
{
    QAction *item = menu->addAction(title);
    item->setShortcut(keys);
    item->setShortcutContext(Qt::WindowShortcut);
    // `run` may be empty, as when the object behind the menu is already gone; the command then
    // does nothing.
    QObject::connect(item, &QAction::triggered, item, [run] {
        if (run) run();
    });
    return item;
}

QAction *responderCommand(QMenu *menu, const QString &title, const QKeySequence &keys, StandardAction action)
{
    QAction *item = command(menu, title, keys, [action] { send(action); });
    // Marks the item as a responder command and lets the menu recover its action when it opens.
    item->setData(int(action));
    return item;
}

} // namespace

void EditorMenuBar::fill(QMenuBar *bar, const AppCommands &commands)
{
    QMenu *app = bar->addMenu(QStringLiteral("Lumenframe"));
    // The active window is looked up when the command is chosen, not when the bar is filled.
    command(app, QStringLiteral("About Lumenframe"), {},
            [open = commands.openSettings] { AboutBox::open(QApplication::activeWindow(), open); });
    command(app, QStringLiteral("Check for Updates…"), {}, commands.checkForUpdates);
    app->addSeparator();
    command(app, QStringLiteral("Settings…"), AppKeys::settings(), commands.openSettings);
    app->addSeparator();
    command(app, QStringLiteral("Quit Lumenframe"), AppKeys::quit(), [] { AppKeys::requestQuit(); });

    QMenu *file = bar->addMenu(QStringLiteral("File"));
    responderCommand(file, QStringLiteral("Save"), QKeySequence(Qt::CTRL | Qt::Key_S), StandardAction::saveDocument);
    responderCommand(file, QStringLiteral("Close"), QKeySequence(Qt::CTRL | Qt::Key_W), StandardAction::performClose);

    QMenu *edit = bar->addMenu(QStringLiteral("Edit"));
    responderCommand(edit, QStringLiteral("Undo"), QKeySequence(Qt::CTRL | Qt::Key_Z), StandardAction::undo);
    responderCommand(edit, QStringLiteral("Redo"), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Z),
                     StandardAction::redo);
    edit->addSeparator();
    responderCommand(edit, QStringLiteral("Cut"), QKeySequence(Qt::CTRL | Qt::Key_X), StandardAction::cut);
    responderCommand(edit, QStringLiteral("Copy"), QKeySequence(Qt::CTRL | Qt::Key_C), StandardAction::copy);
    responderCommand(edit, QStringLiteral("Paste"), QKeySequence(Qt::CTRL | Qt::Key_V), StandardAction::paste);
    responderCommand(edit, QStringLiteral("Select All"), QKeySequence(Qt::CTRL | Qt::Key_A), StandardAction::selectAll);

    // Each menu shows which of its commands the focused widget can carry out now; the keys always
    // reach send(), which asks again.
    for (QMenu *menu : {file, edit}) {
        QObject::connect(menu, &QMenu::aboutToShow, menu, [menu] {
            for (QAction *item : menu->actions()) {
                // Separators carry no data and are passed over.
                if (!item->data().isValid()) continue;
                const auto action = StandardAction(item->data().toInt());
                QWidget *start =
                    QApplication::focusWidget() ? QApplication::focusWidget() : QApplication::activeWindow();
                ActionResponder *responder = responderFor(action, start);
                item->setEnabled(qobject_cast<QLineEdit *>(QApplication::focusWidget()) ||
                                 (responder && responder->canPerform(action)));
            }
        });
        // A disabled QAction does not react to its shortcut. If Undo stayed grey after the menu
        // closed, Ctrl+Z would remain dead even once there was something to undo, because the
        // state is worked out only when the menu opens.
        QObject::connect(menu, &QMenu::aboutToHide, menu, [menu] {
            for (QAction *item : menu->actions())
                item->setEnabled(true);
        });
    }
}

} // namespace lumenframe
