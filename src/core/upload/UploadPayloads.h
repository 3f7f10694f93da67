#pragma once

// Where an upload's file is made: the capture's PNG decoded, re-encoded when it is too large, and
// hashed, away from the interface thread. The application's export service makes them; a test may
// make them on threads of its own.

#include "upload/UploadPreparer.h"

#include <QByteArray>
#include <QCoro/QCoroTask>

namespace lumenframe {

class UploadPayloads {
public:
    virtual ~UploadPayloads() = default;
    // The file sent for `png` under `limit` bytes, with its MD5; a refusal travels in `error`.
    virtual QCoro::Task<UploadPayload> prepareUpload(QByteArray png, qint64 limit) = 0;
};

} // namespace lumenframe
