#pragma once

// The Cairnpost service's constants. The origin is fixed when the program is built
// (LUMENFRAME_SERVICE_ORIGIN) and is also the OAuth issuer; there is deliberately no run-time
// override, so nothing in the user's session can send their tokens elsewhere.

#include <QString>
#include <QUrl>

namespace lumenframe::Cairnpost {

// Each URL is parsed once, on first use, and kept for the life of the process.
const QUrl &origin();
const QUrl &getTokenURL();    // image upload, step 1
const QUrl &uploadURL();      // image upload, step 2
const QUrl &videoStartURL();  // recording upload, first step
const QUrl &videoFinishURL(); // recording upload, last step
const QUrl &plansURL();       // opened in the browser when a recording needs the paid plan

// The address of `path` ("/..." with any query) on the service's origin.
QUrl under(const char *path);

// Images above this size are shrunk before they are sent.
inline constexpr qint64 maxUploadBytes = 10'485'760;

// "Lumenframe/<version> (Macintosh)", computed on every read from the application's version
// (QCoreApplication::applicationVersion), or "0.1.0" when the application has none. The platform
// word is part of what the service expects from this client, so it is the same on every system.
QString userAgent();

} // namespace lumenframe::Cairnpost
