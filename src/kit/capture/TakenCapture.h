#pragma once

#include "CaptureHistory.h"
#include "export/CaptureExport.h"

#include <QImage>

#include <memory>

namespace lumenframe {

// A capture with what its panel, editor or upload needs: the image, and its way out through the export
// service, whose PNG and record may still be on their way. A stored capture has both ready.
struct TakenCapture {
    std::shared_ptr<const CaptureExport> exported;
    QImage image;
    CaptureRecord::Kind kind = CaptureRecord::Kind::area;
    double pointScale = 2.0;
};

} // namespace lumenframe
