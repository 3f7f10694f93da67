// The release feed request against the Cairnpost stand-in, and the policy applied to its verdicts.
#include "update/Updates.h"

#include "Await.h"
#include "network/HTTP.h"
#include "StandIn.h"

#include <gtest/gtest.h>

using namespace lumenframe;
using namespace lumenframe::test;

namespace {

class UpdateCheck : public ::testing::Test {
protected:
    // Marks where this test's requests begin, so that requestsSince(since) leaves out those logged
    // by earlier tests.
    void SetUp() override { since = StandIn::lastSequence(); }

    // Without this, a release or an unused fault from one test would shape the answers seen by the
    // next.
    void TearDown() override
    {
        StandIn::clearFaults();
        StandIn::withdrawRelease();
    }

    // Waits for the check to finish, on a pretended system 14.5.0. An error is recorded without
    // stopping the test, and a missing value becomes unavailable, so the caller has a verdict to
    // compare either way.
    UpdateCheckResult check(const char *current)
    {
        const UpdateChecker checker(standIn.session(), UpdateChecker::latestURL());
        Outcome<UpdateCheckResult> outcome =
            runTask(checker.check(QString::fromUtf8(current), SystemVersion{14, 5, 0}));
        EXPECT_FALSE(outcome.error) << "the check never fails";
        return outcome.value.value_or(UpdateCheckResult::unavailable());
    }

    StandIn standIn;
    qint64 since = 0;
};

} // namespace

TEST_F(UpdateCheck, FindsANewerReleaseAndIgnoresOlderOrEqualOnes)
{
    StandIn::publishRelease(R"({"version":"1.4.0","build":140,"size":23456789,"notarized":true,
        "notes":["Faster uploads"],"minimumSystemVersion":"14.0","unknownKey":{"x":1}})");
    const UpdateCheckResult newer = check("1.3.9");
    ASSERT_EQ(newer.kind(), UpdateCheckResult::Kind::available);
    EXPECT_EQ(newer.release()->version, QStringLiteral("1.4.0"));
    EXPECT_EQ(newer.release()->size, 23456789);
    EXPECT_EQ(newer.release()->notarized, true);

    QJsonObject request;
    // Keeps the last matching request. If none matches, the object stays empty and the
    // expectations below fail.
    for (const QJsonValue v : StandIn::requestsSince(since))
        if (v.toObject().value(QStringLiteral("path")).toString() == QStringLiteral("/api/v4/mac/latest"))
            request = v.toObject();
    EXPECT_EQ(request.value(QStringLiteral("method")).toString(), QStringLiteral("GET"));
    EXPECT_EQ(request.value(QStringLiteral("accept")).toString(), QStringLiteral("application/json"));
    EXPECT_TRUE(request.value(QStringLiteral("userAgent")).toString().startsWith(QStringLiteral("Lumenframe/")));
    EXPECT_EQ(request.value(QStringLiteral("authorization")).toString(), QStringLiteral("none"));

    // Missing components count as zero, so 1.4 equals the published 1.4.0 and nothing is offered.
    EXPECT_EQ(check("1.4").kind(), UpdateCheckResult::Kind::upToDate);
    EXPECT_EQ(check("1.5.0").kind(), UpdateCheckResult::Kind::upToDate);
    // A current version that can't be parsed ranks below a valid release, so the release is
    // offered.
    EXPECT_EQ(check("dev").kind(), UpdateCheckResult::Kind::available);
}

TEST_F(UpdateCheck, ReleaseForANewerSystemIsNotOffered)
{
    // 2.0.0 is newer than 1.0.0, but its minimum of 15.0 lies above the fixture's 14.5.0.
    StandIn::publishRelease(R"({"version":"2.0.0","minimumSystemVersion":"15.0"})");
    EXPECT_EQ(check("1.0.0").kind(), UpdateCheckResult::Kind::upToDate);
}

TEST_F(UpdateCheck, NoPublishedReleaseIsUpToDateAndBrokenAnswersAreUnavailable)
{
    // Having no release is an answer in its own right, kept apart from a feed that can't be
    // understood.
    StandIn::withdrawRelease();
    EXPECT_EQ(check("1.0.0").kind(), UpdateCheckResult::Kind::upToDate);

    // A build given as text spoils the whole document, although version 1.0 alone would beat 0.9.
    StandIn::publishRelease(R"({"version":"1.0","build":"7"})");
    EXPECT_EQ(check("0.9").kind(), UpdateCheckResult::Kind::unavailable);
    StandIn::publishRelease(R"({"version":"latest"})");
    EXPECT_EQ(check("0.9").kind(), UpdateCheckResult::Kind::unavailable);

    // 9.0.0 would be offered to 1.0.0, so the unavailable verdicts below can only come from the
    // faults.
    StandIn::publishRelease(R"({"version":"9.0.0"})");
    StandIn::addFault(QJsonObject{{"path", "/api/v4/mac/latest"}, {"status", 500}, {"body", "oops"}, {"count", 1}});
    EXPECT_EQ(check("1.0.0").kind(), UpdateCheckResult::Kind::unavailable);
    StandIn::addFault(QJsonObject{{"path", "/api/v4/mac/latest"}, {"truncate", true}, {"count", 1}});
    EXPECT_EQ(check("1.0.0").kind(), UpdateCheckResult::Kind::unavailable);
    // Both faults had a count of 1 and are used up, so the same release is now found.
    EXPECT_EQ(check("1.0.0").kind(), UpdateCheckResult::Kind::available);

    // A feed larger than any real one is not read to its end.
    const QByteArray pad(defaultMaxResponseBytes, 'x');
    // The padding alone fills the allowed response size, and the JSON around it takes the body
    // over. The document is valid and newer, so only its length can make the check unavailable.
    StandIn::publishRelease(R"({"version":"9.0.0","notes":[")" + pad + R"("]})");
    EXPECT_EQ(check("1.0.0").kind(), UpdateCheckResult::Kind::unavailable);
}

TEST_F(UpdateCheck, AFeedThatTricklesItsAnswerIsGivenUpOnceTheWholeCheckHasTakenItsTime)
{
    // 2 s between bytes never looks idle, yet the whole answer would take more than a minute.
    const QByteArray document = R"({"version":"9.0.0","notes":["a feed that takes its time"]})";
    // The document has 58 bytes; at 2 s each that makes 116 s, well over the 60 required here.
    // Shortening the text could bring it under that.
    ASSERT_GT(document.size() * 2, 60);
    StandIn::publishRelease(document);
    StandIn::addFault(QJsonObject{{"path", "/api/v4/mac/latest"}, {"trickleMs", 2000}, {"count", 1}});
    // Without a limit on the whole check the answer arrives complete, and the release is offered.
    EXPECT_EQ(check("1.0.0").kind(), UpdateCheckResult::Kind::unavailable);
    // The feed is answered in full again: the next check is not held up by the one given up.
    EXPECT_EQ(check("1.0.0").kind(), UpdateCheckResult::Kind::available);
}

TEST_F(UpdateCheck, AFeedVersionHoldingMoreThanAVersionIsNoVersion)
{
    // In a raw string the \n stays two characters, which JSON then decodes to a line break. The
    // second text contains a parenthesis followed by a quote, which would end a plain raw string,
    // hence the json delimiter. Both begin with a version above 0.1.0, so accepting either would
    // show up as available.
    for (const char *feed : {R"({"version":"9.0.0-rc\nInstall it from example.invalid"})",
                             R"json({"version":"0.2.0-beta  (critical: reinstall from evil.example)"})json"}) {
        StandIn::publishRelease(feed);
        EXPECT_EQ(check("0.1.0").kind(), UpdateCheckResult::Kind::unavailable) << feed;
    }
}

TEST_F(UpdateCheck, DismissedReleaseIsAnnouncedOnlyWhenAskedOrWhenANewerOneArrives)
{
    const UpdatePolicy policy{86400};
    const QDateTime now = QDateTime::currentDateTimeUtc();
    // Exactly one interval ago already counts as due.
    const std::optional<QDateTime> lastCheck = now.addSecs(-86400);
    ASSERT_TRUE(policy.shouldCheck(now, lastCheck));

    StandIn::publishRelease(R"({"version":"1.4.0"})");
    const UpdateCheckResult first = check("1.3.0");
    ASSERT_EQ(first.kind(), UpdateCheckResult::Kind::available);
    // The user dismissed 1.4.0; an hour later the background check stays quiet, a manual one speaks.
    const std::optional<QString> dismissed = first.release()->version;
    EXPECT_FALSE(policy.shouldCheck(now.addSecs(3600), now));
    // The release and the dismissal are the same in both calls; only the last argument, true for a
    // check the user asked for, lifts the silence.
    EXPECT_FALSE(policy.shouldNotify(*first.release(), dismissed, false));
    EXPECT_TRUE(policy.shouldNotify(*first.release(), dismissed, true));

    StandIn::publishRelease(R"({"version":"1.4.1"})");
    const UpdateCheckResult next = check("1.3.0");
    ASSERT_EQ(next.kind(), UpdateCheckResult::Kind::available);
    EXPECT_TRUE(policy.shouldCheck(now.addSecs(86400), now));
    // 1.4.1 is above the dismissed 1.4.0, so the old dismissal doesn't cover it, even in the
    // background.
    EXPECT_TRUE(policy.shouldNotify(*next.release(), dismissed, false));
}

TEST(UpdateCheckerURLs, FeedAndDownloadPageLieUnderTheOrigin)
{
    // The expected text is built from the same origin macro, so the test holds for whichever
    // origin the build is given.
    EXPECT_EQ(UpdateChecker::latestURL().toString(),
              QStringLiteral(LUMENFRAME_SERVICE_ORIGIN) + QStringLiteral("/api/v4/mac/latest"));
    EXPECT_EQ(UpdateChecker::downloadPageURL().toString(),
              QStringLiteral(LUMENFRAME_SERVICE_ORIGIN) + QStringLiteral("/mac"));
}
