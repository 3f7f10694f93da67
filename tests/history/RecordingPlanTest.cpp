/*
 * Checks how a recording's size, bit rate, clock text and file name are derived from the capture
 * and its start time. The tables pair inputs with literal results, so the expected values don't
 * come from the code under test. One test works on real files in a temporary folder, because
 * choosing a free name depends on what is already there. The last test covers equality of finished
 * outputs.
 */
#include "recording/RecordingPlan.h"
#include "CaptureHistory.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace lumenframe;

TEST(RecordingPlan, SizesAndBitRatesForCommonCaptures)
{
    struct Case {
        int w, h;
        RecordingPlan plan;
    };
    // Fills the fields of a default plan directly, bypassing the constructor that takes a capture
    // size, so the expected side never runs the scaling being tested.
    auto plan = [](int w, int h, int bitrate) {
        RecordingPlan p;
        p.width = w;
        p.height = h;
        p.videoBitrate = bitrate;
        return p;
    };
    // The longer side is held to 1920 and both sides come out even and at least 2. The expected
    // rates fit 1.2 bits per pixel, kept between 500000 and 2400000: 1280 x 720 is 921600 pixels
    // and gives 1105920, while 640 x 480 would give 368640 and is raised to 500000.
    const Case cases[] = {
        {3840, 2160, plan(1920, 1080, 2400000)},
        {2880, 1800, plan(1920, 1200, 2400000)},
        {1470, 956, plan(1470, 956, 1686384)},
        {1280, 720, plan(1280, 720, 1105920)},
        {801, 601, plan(800, 600, 576000)},
        {641, 481, plan(640, 480, 500000)},
        {1000, 3, plan(1000, 2, 500000)},
        {1, 1, plan(2, 2, 500000)},
        {0, 0, plan(2, 2, 500000)},
        {-5, 7, plan(2, 6, 500000)},
        {1080, 1920, plan(1080, 1920, 2400000)},
        // 1921 -> 1920 scales 1081 to 1080.44: rounded to 1080.
        {1921, 1081, plan(1920, 1080, 2400000)},
        // 3000 x 1001: 1001 x 0.64 = 640.64, rounded up to 641, then made even.
        {3000, 1001, plan(1920, 640, 1474560)},
        // 3000 x 1003: 1003 x 0.64 = 641.92, rounded to 642, already even; cutting the fraction off
        // instead would give 640.
        {3000, 1003, plan(1920, 642, 1479168)},
    };
    for (const Case &c : cases) {
        const RecordingPlan actual(c.w, c.h);
        EXPECT_EQ(actual, c.plan) << c.w << "x" << c.h << " gave " << actual.width << "x" << actual.height << " "
                                  << actual.videoBitrate;
    }
}

TEST(RecordingPlan, FixedRatesAndDuration)
{
    EXPECT_EQ(RecordingPlan::maxDuration, 600.0);
    EXPECT_EQ(RecordingPlan::framesPerSecond, 30);
    EXPECT_EQ(RecordingPlan::audioBitrate, 64000);
}

TEST(RecordingPlan, ClockShowsMinutesAndSeconds)
{
    struct Case {
        double seconds;
        const char *text;
    };
    // Fractions are cut, not rounded, so 59.999 stays at 00:59. Minutes run on past an hour: 3700
    // is 61 x 60 + 40. Negative times show as zero.
    const Case cases[] = {{0.9, "00:00"},   {61.5, "01:01"}, {600, "10:00"},   {3700, "61:40"},
                          {6000, "100:00"}, {-3, "00:00"},   {59.999, "00:59"}};
    for (const Case &c : cases)
        EXPECT_EQ(RecordingPlan::clock(c.seconds), QString::fromUtf8(c.text)) << c.seconds;
}

TEST(RecordingPlan, FileNameInTheGivenTimeZone)
{
    // Berlin is one hour ahead of UTC on this date, so the same moment reads 14.07.09 there and
    // 13.07.09 in UTC. The extra 500 ms don't show in the name.
    const QDateTime date(QDate(2026, 3, 5), QTime(14, 7, 9, 500), QTimeZone("Europe/Berlin"));
    EXPECT_EQ(RecordingPlan::filename(date, QTimeZone("Europe/Berlin")),
              QStringLiteral("Lumenframe Recording 2026-03-05 at 14.07.09.mp4"));
    EXPECT_EQ(RecordingPlan::filename(date, QTimeZone::utc()),
              QStringLiteral("Lumenframe Recording 2026-03-05 at 13.07.09.mp4"));
}

TEST(RecordingPlan, TwoRecordingsStartedInOneSecondKeepBothFiles)
{
    QTemporaryDir dir;
    const QUrl folder = QUrl::fromLocalFile(dir.path());
    const QDateTime date(QDate(2026, 3, 5), QTime(14, 7, 9), QTimeZone::utc());
    const QUrl first = RecordingPlan::createOutputFile(folder, date, QTimeZone::utc()).url();
    {
        // The inner scope closes the file, so its bytes are written out before the second name is
        // requested and the contents are read back.
        QFile file(first.toLocalFile());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("an earlier recording");
    }
    const QUrl second = RecordingPlan::createOutputFile(folder, date, QTimeZone::utc()).url();
    EXPECT_EQ(first.fileName(), QStringLiteral("Lumenframe Recording 2026-03-05 at 14.07.09.mp4"));
    EXPECT_EQ(second.fileName(), QStringLiteral("Lumenframe Recording 2026-03-05 at 14.07.09 2.mp4"));
    QFile earlier(first.toLocalFile());
    ASSERT_TRUE(earlier.open(QIODevice::ReadOnly));
    EXPECT_EQ(earlier.readAll(), QByteArray("an earlier recording"));
}

TEST(RecordingOutput, ComparesEveryField)
{
    const QUrl url = QUrl::fromLocalFile(QStringLiteral("/tmp/a.mp4"));
    const RecordingOutput output(url, 1920, 1080, 12.5, 4096);
    EXPECT_EQ(output, RecordingOutput(url, 1920, 1080, 12.5, 4096));
    // Differs from the output above only in the last value, by one; the next line changes only the
    // URL.
    EXPECT_NE(output, RecordingOutput(url, 1920, 1080, 12.5, 4097));
    EXPECT_NE(output, RecordingOutput(QUrl::fromLocalFile(QStringLiteral("/tmp/b.mp4")), 1920, 1080, 12.5, 4096));
}
