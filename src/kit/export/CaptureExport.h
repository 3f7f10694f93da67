#pragma once

// One fresh capture on its way out: its PNG, its file in the save folder and its history record, each
// made by the export service on its own thread. The futures are awaited on the interface thread and
// never throw: a failure is an absent PNG or record, or a failed save.

#include "CaptureHistory.h"
#include "CaptureSaver.h"
#include "NewestOnly.h"

#include <QByteArray>
#include <QDateTime>
#include <QFuture>
#include <QImage>
#include <QUrl>
#include <QUuid>

#include <optional>

namespace lumenframe {

struct CaptureExport {
    struct Request {
        QImage image;
        CaptureRecord::Kind kind = CaptureRecord::Kind::area;
        std::optional<double> pointScale;
        QDateTime date;
        // The save folder, when every capture is saved there.
        std::optional<QUrl> folder;
        // The history the capture goes into; none when there is none this run.
        CaptureHistoryStore *history = nullptr;
        // Whether the capture goes to the clipboard: it then supersedes every copy still being made.
        bool toClipboard = false;
    };

    // What the interface gets once the capture is in the history: the PNG (none when it could not be
    // encoded) and the record (none without a history, or when it could not be written).
    struct Handover {
        std::optional<QByteArray> png;
        std::optional<CaptureRecord> record;
    };

    QDateTime date;
    // The id its history record gets (unless its file name is taken), known before the record is
    // written: the capture can be listed under it meanwhile.
    QUuid id;
    // The PNG (none when it could not be encoded), the moment it exists; ready in the order captures
    // were taken, so the clipboard and the panels follow the presses.
    QFuture<std::optional<QByteArray>> encoded;
    // Once the record is written too; ready in the order captures were taken.
    QFuture<Handover> handedOver;
    // The save into the folder; only when the request named one.
    std::optional<QFuture<CaptureSaver::Outcome>> saved;
    std::optional<NewestOnly::Ticket> clipboard;
};

} // namespace lumenframe
