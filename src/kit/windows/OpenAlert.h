#pragma once

// The alert "Capture failed" for files that did not open: one file's reason, or for several files at
// once their number with every reason in the details. Modal for the application but without a nested
// event loop: it deletes itself once dismissed. Wide enough for its title in the window manager's
// title bar and for its text without cramped wrapping.

#include "imagefiles/OpenFailure.h"

#include <QFont>
#include <QList>

class QMessageBox;

namespace lumenframe {

namespace OpenAlert {

inline constexpr const char *objectName = "captureFailedAlert";

// Built, not shown yet (the application's alert queue shows it in its turn).
QMessageBox *make(const QList<OpenFailure> &failures);
// The least width of the alert for its title: the title bar holds an icon and buttons besides it.
int minimumWidth(const QString &title);
// The width the informative text gets: all of it on one line when it is short, else a comfortable
// measure.
int textWidth(const QString &text, const QFont &font);
// One failure's sentence, the file's name cut in the middle where a word of it is wider than `width`:
// the line cannot wrap inside a word.
QString fittedMessage(OpenFailure failure, const QFont &font, int width);

} // namespace OpenAlert

} // namespace lumenframe
