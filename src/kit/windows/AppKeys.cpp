/*
 * Builds the application's two key sequences and installs them on a window as shortcuts of that
 * window.
 */
#include "windows/AppKeys.h"

#include <QApplication>
#include <QShortcut>
#include <QWidget>

namespace lumenframe::AppKeys {

QKeySequence quit() { return QKeySequence(Qt::CTRL | Qt::Key_Q); }

QKeySequence settings() { return QKeySequence(Qt::CTRL | Qt::Key_Comma); }

void requestQuit() { QApplication::quit(); }

void attach(QWidget *window, std::function<void()> openSettings)
{
    // The window is parent and connection context, so shortcuts and callbacks go with it. An empty
    // `openSettings` leaves its key without effect.
    auto *quitting = new QShortcut(quit(), window);
    quitting->setContext(Qt::WindowShortcut);
    QObject::connect(quitting, &QShortcut::activated, window, [] { requestQuit(); });
    auto *toSettings = new QShortcut(settings(), window);
    toSettings->setContext(Qt::WindowShortcut);
    QObject::connect(toSettings, &QShortcut::activated, window, [open = std::move(openSettings)] {
        if (open) open();
    });
}

} // namespace lumenframe::AppKeys
