#pragma once

// The platform-free numbers of a screen recording: what the encoder is asked for at a capture size,
// the fixed rates, the longest duration, the recording's file name and the elapsed-time text.

#include "CreatedFile.h"
#include "FileIdentity.h"

#include <QDateTime>
#include <QString>
#include <QTimeZone>
#include <QUrl>

namespace lumenframe {

struct RecordingPlan {
    // Output size in pixels: even (the H.264 4:2:0 encoder needs even sides) and at least 2.
    int width = 2;
    int height = 2;
    // Average video bit rate in bits per second, 500000...2400000.
    int videoBitrate = 500000;

    // A recording stops by itself after ten minutes.
    static constexpr double maxDuration = 600;
    static constexpr int framesPerSecond = 30;
    // Bit rate of the microphone track.
    static constexpr int audioBitrate = 64000;

    RecordingPlan() = default;
    // The plan for a capture of that many pixels: the longer side brought down to at most 1920 pixels
    // (never enlarged), and about 1.2 bits per pixel per second.
    RecordingPlan(int pixelWidth, int pixelHeight);

    // "Lumenframe Recording yyyy-MM-dd at HH.mm.ss.mp4" in the given time zone. It does not check
    // whether the name is taken: createOutputFile does.
    static QString filename(const QDateTime &date, const QTimeZone &timeZone);

    // Creates the recording's file in the folder, empty, under filename(date, timeZone) or, when a
    // file of that name exists, the first free name with " 2", " 3"... before ".mp4". The file is
    // created exclusively, so an earlier recording is never replaced, not even one started in the
    // same second. The folder must exist. Returns the file with its descriptor, through which the recording
    // is written; throws FileError.
    static CreatedFile createOutputFile(const QUrl &folder, const QDateTime &date, const QTimeZone &timeZone);

    // Elapsed time as "mm:ss"; minutes are not limited to two digits and negative values read 00:00.
    static QString clock(double seconds);

    friend bool operator==(const RecordingPlan &, const RecordingPlan &) = default;
};

// A finished recording, as the recorder hands it to the controller and the upload client.
struct RecordingOutput {
    QUrl url;
    int width = 0;
    int height = 0;
    double duration = 0;
    qint64 bytes = 0;
    // Which file the writer put at the URL, so that what is found under that name later can be told
    // from a file someone else put there; unknown when the writer could not tell.
    FileIdentity file;

    RecordingOutput() = default;
    RecordingOutput(QUrl url, int width, int height, double duration, qint64 bytes, FileIdentity file = {})
        : url(std::move(url)), width(width), height(height), duration(duration), bytes(bytes), file(std::move(file))
    {
    }

    friend bool operator==(const RecordingOutput &, const RecordingOutput &) = default;
};

} // namespace lumenframe
