#pragma once

#include <QString>
#include <QStringView>

namespace lumenframe::LogText {

// Text that came from outside (a name handed to the application, a service's message) in the form it
// may take in a log line: control characters, line and paragraph separators and format characters
// (direction overrides among them), in every plane, are written as escapes (\xNN, \uNNNN, \UNNNNNNNN;
// half a surrogate pair as \uNNNN), and so is the backslash, so that the text can neither start a
// line of its own, nor drive the terminal that shows the log, nor pass for an escape it does not hold.
QString escaped(QStringView text);

} // namespace lumenframe::LogText
