#pragma once

// The About box: the application's name, version and build, what it is, and the service it talks to.

#include <QString>

#include <functional>

class QMessageBox;
class QWidget;

namespace lumenframe::AboutBox {

QString title();
// "Version 1.2.0 (build 42)", or "(development build)" for a program built without a build number.
QString versionLine();
QString description();
QString serviceLine();

// Opens the box over `parent` without blocking; it deletes itself when closed. Ctrl+, in it calls
// `openSettings`.
QMessageBox *open(QWidget *parent, std::function<void()> openSettings);

} // namespace lumenframe::AboutBox
