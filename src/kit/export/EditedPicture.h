#pragma once

// An editor's document as the export service takes it: the image with the document's marks drawn on
// it, cut to its crop. A value: the service works on its own copy while the editor goes on.

#include "EditorState.h"

#include <QImage>

namespace lumenframe {

struct EditedPicture {
    QImage image;
    EditorState document;
    // A reduced copy of a large image, for thumbnails; null when there is none.
    QImage preview;
};

} // namespace lumenframe
