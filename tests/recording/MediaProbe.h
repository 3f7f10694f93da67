#pragma once

// What ffprobe and ffmpeg say about a real recording.

#include <QImage>
#include <QJsonArray>
#include <QJsonObject>
#include <QRect>
#include <QString>
#include <QStringList>
#include <QVector>

#include <cstdint>
#include <optional>
#include <utility>

namespace lumenframe::test {

// ffprobe's JSON of the file's streams and format (and `extra` arguments' sections).
QJsonObject probe(const QString &file, const QStringList &extra = {});
// The first stream of that codec type ("video", "audio"), or an empty object.
QJsonObject stream(const QJsonObject &probe, const QString &type);
// Presentation times, in seconds, of the video's key frames (the samples a player can start from).
QList<double> keyFrameTimes(const QString &file);
// Seconds of video that decode without error (the last decoded picture's end).
double decodedVideoSeconds(const QString &file);
// Pictures of the video that decode: 0 for a file that holds its headers only, or none at all.
int decodedFrames(const QString &file);
// The picture shown `seconds` into the video (from its end when negative), decoded to RGB and
// written as a PNG at `png`; a null image when it cannot be decoded.
QImage frameAt(const QString &file, double seconds, const QString &png);
// The picture on screen `seconds` into the file (from its end when negative): the last one that starts
// at or before that moment, however long before it (frameAt picks the first from there on, and finds
// none past a file's last picture). Decoded to RGB and written as a PNG at `png`; a null image when the
// file holds no picture by then.
QImage pictureShownAt(const QString &file, double seconds, const QString &png);
// Presentation times, in seconds, of the pictures the file holds so far (it may still be being written),
// earliest first; empty when it holds none.
QList<double> pictureTimes(const QString &file);
// The earliest time on a recording's timeline whose picture was surely read after `moment` (monotonic
// nanoseconds), for a recording whose start was asked for at `asked`: the timeline starts after `asked`,
// and a picture sits on the grid point nearest to when its read began.
double fileTimeAfter(int64_t asked, int64_t moment);
// Lets the event loop run until the file being recorded holds a picture that starts `seconds` or later
// into it; false when none came within `timeoutMs` (a recorder that stopped grabbing or writing).
bool waitForPictureFrom(const QString &file, double seconds, int timeoutMs = 60000);
// The sound track as 48 kHz mono samples on the file's timeline (a track that starts late starts with
// silence); empty without one.
QVector<float> audioSamples(const QString &file);
// Where the sound track ends, in 48 kHz samples on the file's timeline, as the probe says.
qsizetype audioEnd(const QJsonObject &probe);
// The first time, in seconds on the file's timeline, the sound track is loud (above 0.2); -1 if never.
double audioOnset(const QString &file);
// When the video's `area` (pixels) turns bright: the last dark picture's time and the first bright one's,
// in seconds on the file's timeline; -1 for both if it never does.
std::pair<double, double> brightening(const QString &file, const QRect &area);
// Byte offset of a top-level box of that type, or -1.
qint64 boxOffset(const QString &file, const char type[4]);
// Runs a program to its end; its standard output and error, merged. Fails the test on a non-zero exit
// when `mustSucceed`.
QByteArray runTool(const QString &program, const QStringList &args, bool mustSucceed = true);

} // namespace lumenframe::test
