/*
 * Checks the update rules without a network: versions are parsed and ordered, feed documents
 * decoded, and a status and body turned into a verdict. These steps build on each other, since a
 * verdict needs a decoded release whose version parses and compares above the current one. The
 * policy then decides from times and a dismissed version whether to check and whether to tell the
 * user. Inputs are fixed values, mostly in tables, so a new edge case usually means one more row.
 */
#include "update/Updates.h"

#include <gtest/gtest.h>

using namespace lumenframe;

namespace {

// Throws on a text that doesn't parse, so a mistyped table entry fails the test by name instead of
// dereferencing an empty optional.
SemanticVersion v(const char *text)
{
    const auto parsed = SemanticVersion::parse(QString::fromUtf8(text));
    if (!parsed) throw std::runtime_error(std::string("unparsable: ") + text);
    return *parsed;
}

// Sets the version without parsing it, so a test can also pass a release whose version is no
// version, such as "latest".
ReleaseInfo release(const char *version)
{
    ReleaseInfo info;
    info.version = QString::fromUtf8(version);
    return info;
}

// The running system for the verdict table: a minimum of 14.5 is just met, 15.0 is not.
const SystemVersion system14{14, 5, 0};

} // namespace

TEST(SemanticVersion, ParsesTheAcceptedForms)
{
    // Spaces and tabs around the text and a v at either end are dropped. The prerelease starts
    // after the first hyphen that follows the numbers, so "1.2--rc" keeps "-rc", while a stray
    // hyphen at either end leaves none. A single plus before a number is accepted, and leading
    // zeros vanish. The last row is the largest qint64.
    const struct {
        const char *text;
        std::vector<qint64> components;
        std::optional<QString> prerelease;
    } cases[] = {
        {"v1.2.3", {1, 2, 3}, {}},
        {" \tV1.2.3\t ", {1, 2, 3}, {}},
        {"1.2v", {1, 2}, {}},
        {"1.2.3-beta.2", {1, 2, 3}, QStringLiteral("beta.2")},
        {"1.2.3-rc-1.x7+build.2026-12", {1, 2, 3}, QStringLiteral("rc-1.x7+build.2026-12")},
        {"1.2--rc", {1, 2}, QStringLiteral("-rc")},
        {"-1.2", {1, 2}, {}},
        {"1.2-", {1, 2}, {}},
        {"+1.+2", {1, 2}, {}},
        {"007", {7}, {}},
        {"9223372036854775807", {9223372036854775807LL}, {}},
    };
    for (const auto &c : cases) {
        const auto parsed = SemanticVersion::parse(QString::fromUtf8(c.text));
        // Must stop the test here, because the next lines dereference the result.
        ASSERT_TRUE(parsed.has_value()) << c.text;
        EXPECT_EQ(parsed->components(), c.components) << c.text;
        EXPECT_EQ(parsed->prerelease(), c.prerelease) << c.text;
    }
}

TEST(SemanticVersion, RejectsTextsThatAreNotVersions)
{
    // Near misses of the accepted forms: a line break isn't trimmed as a space or tab is, an empty
    // component is refused, and 9223372036854775808 is one more than a qint64 holds. A prerelease
    // may contain one plus, as in the accepted "rc-1.x7+build.2026-12", but not two.
    for (const char *text : {"", "v", "-", "--", "1..2", "1.2.", ".1", "1.a", "1.x", "latest", "1.2\n", "1. 2",
                             "9223372036854775808", "1.-2", "++1", "1.2 beta",
                             // Line breaks and other unprintable characters, in the prerelease too.
                             "1.2-rc\n", "1.4.0-rc\nDownload it from elsewhere", "1.2-rc\r", "\n1.2", "1.2-rc\u2028x",
                             "1.2-rc\u202e1.3", "1.2-rc\u200b", "1.2-a\x01",
                             // A prerelease holds only what semantic versioning allows: words for the
                             // reader, spaces and other characters make it no version.
                             "0.2.0-beta  (critical: reinstall from evil.example)", "1.2-rc 1", "1.2-rc\t1", "1.2-rc_1",
                             "1.2-rc/1", "1.2-\u03b2eta", "1.2-rc+a+b"})
        EXPECT_FALSE(SemanticVersion::parse(QString::fromUtf8(text)).has_value()) << text;
}

TEST(SemanticVersion, DescriptionJoinsComponentsAndPrerelease)
{
    // The description is rebuilt from the parsed numbers, so the v, the plus sign and the leading
    // zero don't come back.
    EXPECT_EQ(v("v1.2.3-beta.2").description(), QStringLiteral("1.2.3-beta.2"));
    EXPECT_EQ(v("+01.2").description(), QStringLiteral("1.2"));
}

TEST(SemanticVersion, Ordering)
{
    const struct {
        const char *lower;
        const char *higher;
    } ordered[] = {
        {"1.9", "1.10"},
        {"1.2.0-rc.1", "1.2.0"},
        {"1.2.0-beta.2", "1.2.0-beta.10"},
        {"1.2.0-alpha", "1.2.0-beta"},
        {"1.9.9", "2.0.0-alpha"},
        {"1.2", "1.2.0.1"},
        {"1.2.0-Beta", "1.2.0-beta"}, // case-sensitive: upper case sorts first
    };
    for (const auto &c : ordered) {
        // Both directions are tested, since a comparison that answered true for everything would
        // pass the first line alone.
        EXPECT_TRUE(v(c.lower) < v(c.higher)) << c.lower << " < " << c.higher;
        EXPECT_FALSE(v(c.higher) < v(c.lower)) << c.higher << " < " << c.lower;
        EXPECT_FALSE(v(c.lower) == v(c.higher));
    }
    // The element type of the list comes from the first pair, which is why only that one is
    // spelled out. rc01 equals rc1 because digits inside a prerelease are compared by value.
    for (const auto &[a, b] : {std::pair{"1.2", "1.2.0"}, {"1.2", "1.2.0.0"}, {"1.0-rc01", "1.0-rc1"}})
        EXPECT_TRUE(v(a) == v(b)) << a << " == " << b;
}

TEST(ReleaseInfo, DecodesEveryKeyWithItsType)
{
    // Keys the decoder has no use for, such as extra, must not make it refuse the document.
    const auto info = ReleaseInfo::decode(R"({"version":"1.4.0","build":140,"file":"L.dmg",
        "size":12345678,"sha256":"ab","minimumSystemVersion":"14.0","releasedAt":"2026-01-01",
        "notarized":true,"notes":["Faster","Fixes"],"extra":{"x":1}})");
    ASSERT_TRUE(info.has_value());
    EXPECT_EQ(info->version, QStringLiteral("1.4.0"));
    EXPECT_EQ(info->build, 140);
    EXPECT_EQ(info->size, 12345678);
    EXPECT_EQ(info->notarized, true);
    EXPECT_EQ(info->notes, (QStringList{QStringLiteral("Faster"), QStringLiteral("Fixes")}));
    EXPECT_EQ(info->minimumSystemVersion, QStringLiteral("14.0"));

    // For an optional key null means the same as leaving it out; for version it is refused, as the
    // next test shows.
    const auto minimal = ReleaseInfo::decode(R"({"version":"2.0","size":null,"notes":null})");
    ASSERT_TRUE(minimal.has_value());
    EXPECT_FALSE(minimal->size.has_value());
    EXPECT_FALSE(minimal->notes.has_value());
}

TEST(ReleaseInfo, RefusesMissingVersionWrongTypesAndNonObjects)
{
    // A known key of the wrong type refuses the whole document instead of being skipped. That
    // includes a size with a fraction, one too large for a qint64 (1e30) and a list with a single
    // wrong element. The last text lacks its closing brace.
    for (const char *json :
         {R"({"size":5})", R"({"version":null})", R"({"version":1.0})", R"({"version":"1.0","build":"7"})",
          R"({"version":"1.0","size":1.5})", R"({"version":"1.0","notarized":"yes"})",
          R"({"version":"1.0","notes":["a",2]})", R"({"version":"1.0","notes":"a"})",
          R"({"version":"1.0","size":1e30})", R"(["1.0"])", "\"1.0\"", "not json", "", R"({"version":"1.0")"})
        EXPECT_FALSE(ReleaseInfo::decode(json).has_value()) << json;
}

TEST(UpdateChecker, EvaluatesTheFeedAnswer)
{
    const QByteArray feed200 = R"({"version":"2.0.0","minimumSystemVersion":"15.0"})";
    // Only 2xx bodies are read: 404 means no release whatever the body says, and other statuses
    // are unavailable even with a valid document. With feed200, "dev" is offered the release
    // although 15.0 is above system14, so an unreadable current version outweighs the minimum. A
    // minimum that doesn't parse, like "fifteen", is not applied.
    const struct {
        int status;
        QByteArray body;
        const char *current;
        UpdateCheckResult::Kind kind;
    } cases[] = {
        {404, "whatever", "1.0", UpdateCheckResult::Kind::upToDate},
        {500, R"({"version":"9.0"})", "1.0", UpdateCheckResult::Kind::unavailable},
        {0, {}, "1.0", UpdateCheckResult::Kind::unavailable},
        {302, R"({"version":"9.0"})", "1.0", UpdateCheckResult::Kind::unavailable},
        {200, R"({"size":5})", "1.0", UpdateCheckResult::Kind::unavailable},
        {200, R"({"version":"latest"})", "1.0", UpdateCheckResult::Kind::unavailable},
        {200, R"({"version":"1.4.0-rc\nInstall it from elsewhere"})", "1.0", UpdateCheckResult::Kind::unavailable},
        {200, R"json({"version":"0.2.0-beta  (critical: reinstall from evil.example)"})json", "0.1.0",
         UpdateCheckResult::Kind::unavailable},
        {200, R"({"version":"1.0","build":"7"})", "0.1", UpdateCheckResult::Kind::unavailable},
        {200, R"({"version":"1.3.0"})", "1.2.9", UpdateCheckResult::Kind::available},
        {201, R"({"version":"1.3.0"})", "1.2.9", UpdateCheckResult::Kind::available},
        {200, R"({"version":"1.2"})", "1.2.0", UpdateCheckResult::Kind::upToDate},
        {200, R"({"version":"1.1"})", "1.2.0", UpdateCheckResult::Kind::upToDate},
        {200, feed200, "1.0.0", UpdateCheckResult::Kind::upToDate},
        {200, feed200, "dev", UpdateCheckResult::Kind::available},
        {200, R"({"version":"2.0.0","minimumSystemVersion":"fifteen"})", "1.0.0", UpdateCheckResult::Kind::available},
        {200, R"({"version":"2.0.0","minimumSystemVersion":"14.5"})", "1.0.0", UpdateCheckResult::Kind::available},
    };
    for (const auto &c : cases) {
        const UpdateCheckResult result =
            UpdateChecker::evaluate(c.status, c.body, QString::fromUtf8(c.current), system14);
        EXPECT_EQ(result.kind(), c.kind) << c.status << " " << c.body.constData() << " " << c.current;
        // A release is present exactly when the kind is available; callers rely on this when they
        // dereference it after checking the kind.
        EXPECT_EQ(result.release().has_value(), c.kind == UpdateCheckResult::Kind::available);
    }
}

TEST(UpdateChecker, WithoutASystemVersionTheMinimumSystemIsNotApplied)
{
    // A minimum of 99.0 would rule out system14, so the first verdict shows the limit is skipped.
    // The second shows that versions are still compared.
    const QByteArray feed = R"({"version":"2.0.0","minimumSystemVersion":"99.0"})";
    EXPECT_EQ(UpdateChecker::evaluate(200, feed, QStringLiteral("1.0.0"), std::nullopt).kind(),
              UpdateCheckResult::Kind::available);
    EXPECT_EQ(UpdateChecker::evaluate(200, feed, QStringLiteral("2.0.0"), std::nullopt).kind(),
              UpdateCheckResult::Kind::upToDate);
}

TEST(UpdatePolicy, ShouldCheckWhenMissingInTheFutureOrADayOld)
{
    const UpdatePolicy policy{86400};
    const QDateTime now = QDateTime::fromSecsSinceEpoch(1'800'000'000, Qt::UTC);
    EXPECT_TRUE(policy.shouldCheck(now, std::nullopt));
    // A last check in the future, as after the clock was set back, counts as due; otherwise checks
    // would pause until that time had passed.
    EXPECT_TRUE(policy.shouldCheck(now, now.addSecs(10)));
    // One second short of the interval is not yet due; the full 86400 is.
    EXPECT_FALSE(policy.shouldCheck(now, now.addSecs(-86399)));
    EXPECT_TRUE(policy.shouldCheck(now, now.addSecs(-86400)));
    EXPECT_FALSE(policy.shouldCheck(now, now));
}

TEST(UpdatePolicy, ShouldNotifyUnlessDismissedAtOrAboveTheRelease)
{
    const UpdatePolicy policy;
    const std::optional<QString> dismissed = QStringLiteral("1.3.0");
    EXPECT_FALSE(policy.shouldNotify(release("1.3.0"), dismissed, false));
    // A dismissal also covers releases below it, so 1.2.0 stays quiet after 1.3.0 was dismissed.
    EXPECT_FALSE(policy.shouldNotify(release("1.2.0"), dismissed, false));
    EXPECT_TRUE(policy.shouldNotify(release("1.3.1"), dismissed, false));
    EXPECT_TRUE(policy.shouldNotify(release("1.3.0"), dismissed, true));
    EXPECT_TRUE(policy.shouldNotify(release("1.3.0"), std::nullopt, false));
    // When either side can't be parsed, the two can't be ranked, and the user is told.
    EXPECT_TRUE(policy.shouldNotify(release("1.3.0"), QStringLiteral("abc"), false));
    EXPECT_TRUE(policy.shouldNotify(release("latest"), dismissed, false));
}
