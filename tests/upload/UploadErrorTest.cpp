/*
 * Checks what the user gets to see of an upload: error texts, file sizes and progress. Errors
 * compare by case and payload, which lets tests elsewhere expect an exact error. Size texts are
 * part of some messages, so a change in rounding changes those messages too.
 */
#include "Uploader.h"
#include "upload/MonotonicProgress.h"

#include <cmath>

#include "Await.h"

#include <gtest/gtest.h>

using namespace lumenframe;

TEST(UploadError, MessagesAreTheUserFacingTexts)
{
    // The limit of 10'485'760 bytes reads as 10.5 MB because sizes are divided by powers of 1000,
    // not 1024.
    const struct {
        UploadError error;
        const char *message;
    } cases[] = {
        {UploadError::rejected(QStringLiteral("File too big")), "File too big"},
        {UploadError::tooLarge(15'000'000, 10'485'760), "Too large to upload (15 MB, limit 10.5 MB)"},
        {UploadError::server(500), "Cairnpost had a problem (HTTP 500). Try again"},
        {UploadError::session(QStringLiteral("Couldn't refresh")), "Couldn't refresh"},
        {UploadError::notAvailable(), "Uploading isn't available"},
        {UploadError::offline(), "You're offline. The capture is still in Recent"},
        {UploadError::invalidResponse(), "Cairnpost sent an unexpected response"},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(c.error.description(), QString::fromUtf8(c.message));
        EXPECT_STREQ(c.error.what(), c.message);
    }
}

TEST(UploadError, EqualityComparesCaseAndPayload)
{
    EXPECT_EQ(UploadError::server(500), UploadError::server(500));
    EXPECT_FALSE(UploadError::server(500) == UploadError::server(502));
    // The same text under a different case is a different error.
    EXPECT_FALSE(UploadError::rejected(QStringLiteral("x")) == UploadError::session(QStringLiteral("x")));
    EXPECT_EQ(UploadError::tooLarge(1, 2), UploadError::tooLarge(1, 2));
}

TEST(ByteCount, DecimalFileSizes)
{
    // KB are rounded to whole numbers, MB to at most one decimal and GB to two. The unit follows
    // the rounded value: 999'600 bytes round to 1000 KB and are therefore shown as 1 MB.
    const struct {
        qint64 bytes;
        const char *text;
    } cases[] = {
        {1, "1 byte"},           {999, "999 bytes"},    {1'000, "1 KB"},
        {1'499, "1 KB"},         {820'000, "820 KB"},   {999'600, "1 MB"},
        {10'485'760, "10.5 MB"}, {15'000'000, "15 MB"}, {12'345'678'901, "12.35 GB"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(formatByteCount(c.bytes), QString::fromUtf8(c.text)) << c.bytes;
}

TEST(UnavailableUploader, IsUnavailableAndFailsAtOnceWithoutProgress)
{
    const UnavailableUploader uploader;
    EXPECT_FALSE(uploader.isAvailable());
    int reports = 0;
    const auto outcome =
        test::runTask(uploader.upload(QByteArray("png"), QStringLiteral("a.png"), [&](double) { ++reports; }));
    EXPECT_FALSE(outcome.value.has_value());
    EXPECT_EQ(outcome.errorAs<UploadError>(), UploadError::notAvailable());
    EXPECT_EQ(reports, 0);
}

TEST(MonotonicProgress, NeverRunsBackwardsOrPastTheEnd)
{
    std::vector<double> seen;
    const MonotonicProgress report([&seen](double f) { seen.push_back(f); });
    const MonotonicProgress copy = report; // a copy shares what was reported
    for (const double f : {0.02, 0.06, 0.5, 0.06, 0.08, std::nan(""), 0.7, 1.3, 1.0})
        copy(f);
    // The second 0.06 and 0.08 lie below 0.5 and are dropped, as is the NaN. 1.3 is cut to 1.0, so
    // the real 1.0 after it is no advance and isn't reported again.
    EXPECT_EQ(seen, (std::vector<double>{0.02, 0.06, 0.5, 0.7, 1.0}));
    const MonotonicProgress silent{UploadProgress()};
    silent(0.5); // no callback: nothing to call
}
