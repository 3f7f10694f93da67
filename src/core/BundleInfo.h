#pragma once

// The application's information about itself (its name, version, build number, and the URL schemes
// and file types it opens), built into the program from the same lists that make the desktop entry.

#include <QJsonValue>
#include <QString>
#include <QStringList>

namespace lumenframe::BundleInfo {

// The information value for `key` ("CFBundleShortVersionString", "CFBundleVersion",
// "CFBundleURLTypes", ...), or undefined when there is none.
QJsonValue value(const QString &key);

// The version shown to users, or "0.1.0" when the information has none.
QString version();

// The URL schemes declared in `urlTypes` (a "CFBundleURLTypes" value): from each dictionary of the
// list its "CFBundleURLSchemes" texts, in order. Anything that is not a list, a dictionary or a text
// counts as nothing.
QStringList urlSchemes(const QJsonValue &urlTypes);

} // namespace lumenframe::BundleInfo
