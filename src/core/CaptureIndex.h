#pragma once

#include "CaptureRecord.h"

#include <QByteArray>
#include <QList>

#include <optional>

// The form of the history's "index.json".
namespace lumenframe::CaptureIndex {

// A pretty-printed JSON array, keys sorted, every "/" escaped, upper-case ids, UTC dates without
// fractions, absent optional keys left out. Throws std::domain_error for a point scale that JSON cannot
// hold.
QByteArray encode(const QList<CaptureRecord> &records);

// Any JSON of the index's shape; none when any record is malformed.
std::optional<QList<CaptureRecord>> decode(const QByteArray &data);

} // namespace lumenframe::CaptureIndex
