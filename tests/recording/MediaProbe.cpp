/*
 * Runs ffprobe and ffmpeg as child processes and turns what they print or write (JSON,
 * comma-separated lines, raw samples, a PNG) into values a test can compare. Most calls go through
 * runTool, which reports a tool's failure to GoogleTest, while boxOffset reads the file's bytes
 * itself. No state is kept between calls: each one asks about the file as it is at that moment, so
 * a growing recording can be polled. The functions that may meet an unfinished or broken file tell
 * runTool to tolerate a failing exit.
 */
#include "MediaProbe.h"

#include "Wait.h"

#include <QFile>
#include <QJsonDocument>
#include <QProcess>
#include <QRegularExpression>

#include <algorithm>
#include <cmath>
#include <cstring>

#include <gtest/gtest.h>

namespace lumenframe::test {

QByteArray runTool(const QString &program, const QStringList &args, bool mustSucceed)
{
    QProcess p;
    // The tool's error text ends up in the returned output, so it shows in the failure message.
    // The line parsers below skip it, because they take a line only when its first field parses as
    // a number.
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(program, args);
    if (!p.waitForStarted(10000)) {
        ADD_FAILURE() << "could not start " << program.toStdString();
        return {};
    }
    // A tool that reads its standard input sees its end at once instead of waiting for more.
    p.closeWriteChannel();
    if (!p.waitForFinished(120000)) {
        // Kill, then wait: the process must have ended before `p` is destroyed. What it printed
        // until then is still returned.
        p.kill();
        p.waitForFinished();
        ADD_FAILURE() << program.toStdString() << " did not finish";
    }
    const QByteArray out = p.readAll();
    if (mustSucceed && (p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0))
        ADD_FAILURE() << program.toStdString() << " failed: " << out.toStdString();
    return out;
}

QJsonObject probe(const QString &file, const QStringList &extra)
{
    // Standard error stays separate here, unlike in runTool, since a message mixed in would break
    // the JSON. A tool that fails or prints nothing usable gives an empty object, not a test
    // failure.
    QProcess p;
    p.start(QStringLiteral("ffprobe"),
            QStringList{"-v", "error", "-print_format", "json", "-show_streams", "-show_format"} + extra +
                QStringList{file});
    p.waitForFinished(120000);
    return QJsonDocument::fromJson(p.readAllStandardOutput()).object();
}

QJsonObject stream(const QJsonObject &probe, const QString &type)
{
    for (const QJsonValue &s : probe.value(QStringLiteral("streams")).toArray()) {
        if (s.toObject().value(QStringLiteral("codec_type")).toString() == type) return s.toObject();
    }
    return {};
}

qsizetype audioEnd(const QJsonObject &probe)
{
    const QJsonObject audio = stream(probe, QStringLiteral("audio"));
    // ffprobe gives both times as strings of seconds. A start of 0.5 and a duration of 2.0 give
    // 2.5 * 48000 = 120000; without a sound track both read as 0 and so does the result.
    return qsizetype(
        std::llround((audio["start_time"].toString().toDouble() + audio["duration"].toString().toDouble()) * 48000));
}

QList<double> keyFrameTimes(const QString &file)
{
    const QByteArray out = runTool(QStringLiteral("ffprobe"), {"-v", "error", "-select_streams", "v:0", "-show_entries",
                                                               "packet=pts_time,flags", "-of", "csv=p=0", file});
    QList<double> times;
    for (const QByteArray &line : out.split('\n')) {
        const QList<QByteArray> parts = line.trimmed().split(',');
        bool ok = false;
        const double t = parts.value(0).toDouble(&ok);
        // A key frame's line looks like "0.500000,K__": the flags start with K. value(1) is empty,
        // not out of range, on a line with one field.
        if (ok && parts.value(1).startsWith('K')) times.append(t);
    }
    return times;
}

double decodedVideoSeconds(const QString &file)
{
    const QByteArray out = runTool(QStringLiteral("ffprobe"),
                                   {"-v", "quiet", "-select_streams", "v:0", "-show_entries",
                                    "frame=pts_time,duration_time", "-of", "csv=p=0", file},
                                   false);
    double end = 0;
    for (const QByteArray &line : out.split('\n')) {
        const QList<QByteArray> parts = line.trimmed().split(',');
        bool ok = false;
        const double t = parts.value(0).toDouble(&ok);
        // The maximum makes the result independent of the order of the lines. A frame at 1.5
        // lasting 0.5 gives 2.0; one without a readable duration counts up to its start only.
        if (ok) end = std::max(end, t + parts.value(1).toDouble());
    }
    return end;
}

int decodedFrames(const QString &file)
{
    const QByteArray out = runTool(QStringLiteral("ffprobe"),
                                   {"-v", "quiet", "-select_streams", "v:0", "-count_frames", "-show_entries",
                                    "stream=nb_read_frames", "-of", "csv=p=0", file},
                                   false);
    return out.trimmed().toInt();
}

QImage frameAt(const QString &file, double seconds, const QString &png)
{
    // Without this, a run that writes nothing would return the picture an earlier call left at the
    // same path.
    QFile::remove(png);
    // The seek options stand before -i, so they apply to the input; -sseof takes the negative
    // offset from the file's end.
    const QStringList seek =
        seconds < 0 ? QStringList{"-sseof", QString::number(seconds)} : QStringList{"-ss", QString::number(seconds)};
    runTool(QStringLiteral("ffmpeg"), QStringList{"-v", "error", "-y"} + seek +
                                          QStringList{"-i", file, "-frames:v", "1", "-pix_fmt", "rgb24", png});
    return QImage(png);
}

QImage pictureShownAt(const QString &file, double seconds, const QString &png)
{
    QFile::remove(png);
    // The pictures' times in the order they are shown, which is the order the decoder numbers them in.
    const QByteArray out = runTool(QStringLiteral("ffprobe"), {"-v", "error", "-select_streams", "v:0", "-show_entries",
                                                               "frame=pts_time", "-of", "csv=p=0", file});
    const double end = probe(file)["format"].toObject()["duration"].toString().toDouble();
    const double at = seconds < 0 ? end + seconds : seconds;
    int shown = -1;
    int index = 0;
    for (const QByteArray &line : out.split('\n')) {
        bool ok = false;
        const double start = line.trimmed().split(',').value(0).toDouble(&ok);
        if (!ok) continue;
        // ffprobe prints six decimals, so a picture at 2/30 reads as 0.066667, slightly more than
        // the time asked for; the tolerance still accepts it. With pictures at 0, 0.5 and 2.0,
        // asking for 1.2 leaves `shown` at 1.
        if (start <= at + 1e-6) shown = index;
        // Only lines with a time are counted, so the index matches the decoder's frame number used
        // by the select filter below.
        ++index;
    }
    if (shown < 0) return {};
    runTool(QStringLiteral("ffmpeg"),
            {"-v", "error", "-y", "-i", file, "-map", "0:v:0", "-vf", QStringLiteral("select=eq(n\\,%1)").arg(shown),
             "-frames:v", "1", "-pix_fmt", "rgb24", png});
    return QImage(png);
}

QList<double> pictureTimes(const QString &file)
{
    // The packets' times, without decoding: cheap enough to ask again and again while the file grows.
    const QByteArray out = runTool(
        QStringLiteral("ffprobe"),
        {"-v", "quiet", "-select_streams", "v:0", "-show_entries", "packet=pts_time", "-of", "csv=p=0", file}, false);
    QList<double> times;
    for (const QByteArray &line : out.split('\n')) {
        bool ok = false;
        const double start = line.trimmed().split(',').value(0).toDouble(&ok);
        if (ok) times.append(start);
    }
    // Packets come in decoding order, which can differ from the order of display.
    // waitForPictureFrom relies on the last entry being the latest.
    std::sort(times.begin(), times.end());
    return times;
}

// Rounding to the nearest grid point moves a picture at most half a period of 1/30 s, so a whole
// period clears it. A moment 2 s after `asked` gives about 2.033.
double fileTimeAfter(int64_t asked, int64_t moment) { return double(moment - asked) / 1e9 + 1.0 / 30; }

bool waitForPictureFrom(const QString &file, double seconds, int timeoutMs)
{
    return waitUntil(
        [&] {
            const QList<double> times = pictureTimes(file);
            return !times.isEmpty() && times.last() >= seconds - 1e-6;
        },
        timeoutMs, 200);
}

qint64 boxOffset(const QString &file, const char type[4])
{
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly)) return -1;
    qint64 at = 0;
    while (at + 8 <= f.size()) {
        f.seek(at);
        const QByteArray head = f.read(16);
        // A box starts with its size, four bytes with the highest first, and then its
        // four-character type.
        quint64 size =
            (quint64(uchar(head[0])) << 24) | (uchar(head[1]) << 16) | (uchar(head[2]) << 8) | uchar(head[3]);
        if (head.mid(4, 4) == QByteArray(type, 4)) return at;
        // A size of 1 means the real size follows the type as eight bytes.
        if (size == 1 && head.size() >= 16) {
            size = 0;
            for (int i = 8; i < 16; ++i)
                size = (size << 8) | uchar(head[i]);
        }
        // A box is at least as long as its eight-byte header. A size of 0 ends the search too, as
        // the loop would otherwise never move on.
        if (size < 8) return -1;
        at += qint64(size);
    }
    return -1;
}

// Silence fills in before the track's first sample, so the time is on the file's timeline.
QVector<float> audioSamples(const QString &file)
{
    const QByteArray pcm = runTool(QStringLiteral("ffmpeg"),
                                   {"-v", "error", "-i", file, "-map", "0:a", "-af", "aresample=async=1:first_pts=0",
                                    "-f", "f32le", "-ac", "1", "-ar", "48000", "-"});
    QVector<float> samples(pcm.size() / qsizetype(sizeof(float)));
    // An empty vector has no storage to copy into (a file that holds no sound yet).
    if (!samples.isEmpty()) std::memcpy(samples.data(), pcm.constData(), size_t(samples.size()) * sizeof(float));
    return samples;
}

double audioOnset(const QString &file)
{
    const QVector<float> samples = audioSamples(file);
    for (qsizetype i = 0; i < samples.size(); ++i) {
        // A 1000 Hz tone of amplitude 0.6 passes 0.2 at its fourth sample (0.6 * sin(22.5°) =
        // 0.23), so the onset reads only 3/48000 s late.
        if (std::abs(samples[i]) > 0.2f) return double(i) / 48000;
    }
    return -1;
}

std::pair<double, double> brightening(const QString &file, const QRect &area)
{
    const QString graph = QStringLiteral("movie=%1,crop=%2:%3:%4:%5,signalstats")
                              .arg(file)
                              .arg(area.width())
                              .arg(area.height())
                              .arg(area.x())
                              .arg(area.y());
    const QByteArray out =
        runTool(QStringLiteral("ffprobe"), {"-v", "error", "-f", "lavfi", "-i", graph, "-show_entries",
                                            "frame=pts_time:frame_tags=lavfi.signalstats.YAVG", "-of", "csv=p=0"});
    double dark = -1;
    for (const QByteArray &line : out.split('\n')) {
        const QList<QByteArray> parts = line.trimmed().split(',');
        if (parts.size() < 2) continue;
        // YAVG is the area's mean luma, from 0 to 255. If the first picture is already bright,
        // `dark` is still -1 while the second value is a real time.
        if (parts[1].toDouble() > 128) return {dark, parts[0].toDouble()};
        dark = parts[0].toDouble();
    }
    return {-1, -1};
}

} // namespace lumenframe::test
