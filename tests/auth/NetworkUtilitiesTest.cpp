/*
 * Checks the helpers beneath the network code by their exact output, from service addresses and
 * request bodies to error classes, digests and the text shown from the service. Nothing here opens
 * a connection: progress and transport errors are handed in directly. Most tests walk a table of
 * inputs and expected results, and print the failing input so that a case can be found. The
 * multipart tests share one helper that compares both ways of reading a body. Only the user agent
 * test touches state of the whole process, and it puts that back.
 */
#include "network/Cairnpost.h"
#include "network/Crypto.h"
#include "network/HTTP.h"
#include "network/ServiceText.h"

#include <QCoreApplication>
#include <QRegularExpression>

#include <gtest/gtest.h>

using namespace lumenframe;

namespace {

// A QByteArray, so that + can join it to string literals; two bare literals could not be added.
const QByteArray CRLF = "\r\n";

// Both forms of a body: the one array, and the device read from where the parts lie, whole and in
// odd steps from a position inside the first part.
void expectBody(const MultipartForm &form, const QByteArray &expected)
{
    // Sending code may use either form, so the array and the device must agree byte for byte, and
    // the device must know its size and be able to seek.
    EXPECT_EQ(form.encoded(), expected);
    const std::shared_ptr<QIODevice> device = form.device();
    EXPECT_FALSE(device->isSequential());
    EXPECT_EQ(device->size(), expected.size());
    EXPECT_EQ(device->readAll(), expected);
    // The shortest body used here, "--B--" and CRLF, has 7 bytes, so position 3 lies inside it and
    // one read of 5 gets the remaining 4. Longer bodies take steps that cross the joins between
    // parts. A failed seek ends this helper only, not the test that called it.
    ASSERT_TRUE(device->seek(3));
    QByteArray stepped = expected.left(3);
    while (!device->atEnd())
        stepped += device->read(5);
    EXPECT_EQ(stepped, expected);
}

TEST(Cairnpost, EndpointsAreTheOriginFollowedByTheirPaths)
{
    // The origin comes from the build, so the test holds for whichever service is configured; the
    // paths are spelled out here and must change together with the code.
    const QString origin = QStringLiteral(LUMENFRAME_SERVICE_ORIGIN);
    EXPECT_EQ(Cairnpost::origin().toString(), origin);
    EXPECT_EQ(Cairnpost::getTokenURL().toString(), origin + "/api/v2/get-token/");
    EXPECT_EQ(Cairnpost::uploadURL().toString(), origin + "/api/v2/upload/");
    EXPECT_EQ(Cairnpost::videoStartURL().toString(), origin + "/api/v4/videos/start");
    EXPECT_EQ(Cairnpost::videoFinishURL().toString(), origin + "/api/v4/videos/finish");
    EXPECT_EQ(Cairnpost::plansURL().toString(), origin + "/pricing?from=mac-recording");
    // 10 MiB: 10 × 1024 × 1024 bytes.
    EXPECT_EQ(Cairnpost::maxUploadBytes, 10485760);
}

TEST(Cairnpost, UserAgentFollowsTheApplicationVersionOnEveryRead)
{
    // The version belongs to the whole process, so it is put back at the end. The checks in
    // between do not stop the test, so a failed one still reaches that line. An unset version
    // reads as 0.1.0.
    const QString saved = QCoreApplication::applicationVersion();
    QCoreApplication::setApplicationVersion(QString());
    EXPECT_EQ(Cairnpost::userAgent(), "Lumenframe/0.1.0 (Macintosh)");
    QCoreApplication::setApplicationVersion("2.3.4");
    EXPECT_EQ(Cairnpost::userAgent(), "Lumenframe/2.3.4 (Macintosh)");
    QCoreApplication::setApplicationVersion(saved);
}

TEST(MultipartForm, BoundariesAreFreshAndWellFormed)
{
    const QString a = MultipartForm::makeBoundary();
    const QString b = MultipartForm::makeBoundary();
    EXPECT_NE(a, b);
    for (const QString &boundary : {a, b}) {
        // 26 characters of fixed prefix and 16 random ones make 42. The random part keeps to
        // letters and digits, which need no quoting in the Content-Type header.
        EXPECT_EQ(boundary.size(), 42);
        EXPECT_TRUE(boundary.startsWith("----LumenframeFormBoundary"));
        EXPECT_TRUE(QRegularExpression("^[A-Za-z0-9]{16}$").match(boundary.right(16)).hasMatch())
            << boundary.toStdString();
    }
}

TEST(MultipartForm, EmptyFormIsOnlyTheClosingDelimiter)
{
    const MultipartForm form("B");
    expectBody(form, "--B--" + CRLF);
    EXPECT_EQ(form.contentType(), "multipart/form-data; boundary=B");
}

TEST(MultipartForm, TextFieldIsEncodedByteForByte)
{
    MultipartForm form("XyZ");
    form.add("token", "abc");
    expectBody(form, "--XyZ" + CRLF + "Content-Disposition: form-data; name=\"token\"" + CRLF + CRLF + "abc" + CRLF +
                         "--XyZ--" + CRLF);
}

TEST(MultipartForm, FileFieldKeepsItsBytesAndHeadersEvenWhenEmpty)
{
    // The length is given because the data starts with a zero byte, at which a plain C string
    // would end. The data also holds CRLF and "--XyZ", the form's own delimiter: content is copied
    // as it is, without escaping.
    const QByteArray binary("\x00\xff\r\n--XyZ", 9);
    MultipartForm form("XyZ");
    form.add("image", "image.png", "image/png", binary);
    form.add("empty", "e.bin", "application/octet-stream", QByteArray());
    // The empty file shows as three CRLFs in a row: the end of its last header, the blank line
    // after the headers, and the end of its content.
    const QByteArray expected = "--XyZ" + CRLF +
                                "Content-Disposition: form-data; name=\"image\"; filename=\"image.png\"" + CRLF +
                                "Content-Type: image/png" + CRLF + CRLF + binary + CRLF + "--XyZ" + CRLF +
                                "Content-Disposition: form-data; name=\"empty\"; filename=\"e.bin\"" + CRLF +
                                "Content-Type: application/octet-stream" + CRLF + CRLF + CRLF + "--XyZ--" + CRLF;
    expectBody(form, expected);
}

TEST(MultipartForm, EncodingLeavesTheFormOpenForMoreFields)
{
    MultipartForm form("B");
    form.add("a", "1");
    const QByteArray first = form.encoded();
    EXPECT_EQ(form.encoded(), first);
    form.add("b", "2");
    const QByteArray second = form.encoded();
    // Without its closing delimiter, 7 bytes long, the first encoding must be the start of the
    // second: encoding may not write that delimiter into the form itself, or later fields would
    // follow it.
    EXPECT_TRUE(second.startsWith(first.chopped(QByteArray("--B--\r\n").size())));
    EXPECT_TRUE(second.endsWith("2\r\n--B--\r\n"));
}

// The pairs are a list and not a map, so their order is part of what is tested.
struct FormCase {
    QList<QPair<QString, QString>> pairs;
    QByteArray expected;
};

TEST(FormURLEncoding, EncodesEachPairAsThePlatformDoes)
{
    // A space becomes %20, not +, and a real + becomes %2B. The letters é and 漢 and the digit ٣
    // stay as plain UTF-8, while the emoji is escaped as its four UTF-8 bytes. A pair with empty
    // name and value still gives "=", unlike a list without pairs.
    const FormCase cases[] = {
        {{}, ""},
        {{{"a", "x y"}, {"b", "1+2&3=4"}}, "a=x%20y&b=1%2B2%263%3D4"},
        {{{"redirect_uri", "lumenframe://oauth/callback"}}, "redirect_uri=lumenframe%3A%2F%2Foauth%2Fcallback"},
        {{{"keep", "AZaz09-._~"}}, "keep=AZaz09-._~"},
        {{{"name", QString::fromUtf8("é漢٣")}}, QString::fromUtf8("name=é漢٣").toUtf8()},
        {{{"sym", "!*'();@$,?#[]/%\"<> "}}, "sym=%21%2A%27%28%29%3B%40%24%2C%3F%23%5B%5D%2F%25%22%3C%3E%20"},
        {{{"emoji", QString::fromUtf8("😀")}}, "emoji=%F0%9F%98%80"},
        {{{"", ""}}, "="},
    };
    for (const FormCase &c : cases)
        EXPECT_EQ(FormURLEncoding::encode(c.pairs), c.expected) << c.expected.toStdString();
}

TEST(UploadProgressDelegate, ReportsTheCappedFractionOnlyForAKnownSize)
{
    // A total of 0 or -1 means the size is unknown and must give no call at all; the optional
    // tells that from a reported 0.0. 50 of 200 gives 0.25, and 250 of 200 would be 1.25 but is
    // capped at 1.0.
    struct Case {
        qint64 sent, expected;
        std::optional<double> reported;
    } const cases[] = {{10, 0, std::nullopt}, {10, -1, std::nullopt}, {50, 200, 0.25}, {250, 200, 1.0}, {0, 5, 0.0}};
    for (const Case &c : cases) {
        std::optional<double> got;
        UploadProgressDelegate delegate([&got](double f) { got = f; });
        delegate.didSendBodyData(c.sent, c.expected);
        EXPECT_EQ(got, c.reported) << c.sent << "/" << c.expected;
    }
}

TEST(NetworkErrors, OfflineCoversConnectionFailuresAndTimeoutsButNotCancellation)
{
    // Qt reports a cancelled request and one aborted by a timer with the same code,
    // OperationCanceledError. The timedOut flag tells them apart, so only the timed-out one counts
    // as offline.
    struct Case {
        QNetworkReply::NetworkError code;
        bool timedOut;
        bool offline;
    } const cases[] = {
        {QNetworkReply::ConnectionRefusedError, false, true},
        {QNetworkReply::RemoteHostClosedError, false, true},
        {QNetworkReply::HostNotFoundError, false, true},
        {QNetworkReply::TimeoutError, false, true},
        {QNetworkReply::OperationCanceledError, true, true},
        {QNetworkReply::OperationCanceledError, false, false},
        {QNetworkReply::SslHandshakeFailedError, false, true},
        {QNetworkReply::TemporaryNetworkFailureError, false, true},
        {QNetworkReply::NetworkSessionFailedError, false, true},
        {QNetworkReply::ProtocolFailure, false, false},
        {QNetworkReply::UnknownNetworkError, false, false},
    };
    for (const Case &c : cases) {
        const TransportError error(c.code, c.timedOut);
        EXPECT_EQ(NetworkErrors::isOffline(error), c.offline) << int(c.code) << " timedOut " << c.timedOut;
        // The same answer is needed from a caught exception and from a stored exception pointer.
        EXPECT_EQ(NetworkErrors::isOffline(std::make_exception_ptr(error)), c.offline);
    }
    // An exception of another type and an empty pointer both count as not offline, so neither may
    // throw.
    EXPECT_FALSE(NetworkErrors::isOffline(std::runtime_error("other")));
    EXPECT_FALSE(NetworkErrors::isOffline(std::exception_ptr()));
}

TEST(Crypto, RandomBytesHaveTheRequestedLength)
{
    EXPECT_TRUE(SecureRandom::bytes(0).isEmpty());
    EXPECT_EQ(SecureRandom::bytes(16).size(), 16);
    // Two draws of 32 bytes are equal by chance once in 2^256, so this comparison does not fail at
    // random.
    EXPECT_NE(SecureRandom::bytes(32), SecureRandom::bytes(32));
}

TEST(Crypto, Base64URLIsUnpaddedWithTheUrlAlphabet)
{
    EXPECT_EQ(Base64URL::encode({}), "");
    // FB FF splits into the six-bit values 62, 63 and 60, giving "-", "_" and "8"; ordinary Base64
    // would give "+/8=". FB EF FF gives 62, 62, 63, 63.
    EXPECT_EQ(Base64URL::encode(QByteArray("\xfb\xff", 2)), "-_8");
    EXPECT_EQ(Base64URL::encode(QByteArray("\xfb\xef\xff", 3)), "--__");
    // Three bytes become four characters, so 48 bytes give 64 and 24 give 32, with no padding to
    // drop.
    EXPECT_EQ(Base64URL::encode(QByteArray(48, 'x')).size(), 64);
    EXPECT_EQ(Base64URL::encode(QByteArray(24, 'x')).size(), 32);
}

TEST(Crypto, Md5HexIsLowerCaseHex)
{
    // Empty input has a digest too: 32 hex digits, not an empty string.
    EXPECT_EQ(Digest::md5Hex({}), "d41d8cd98f00b204e9800998ecf8427e");
    EXPECT_EQ(Digest::md5Hex("The quick brown fox jumps over the lazy dog"), "9e107d9d372bb6826bd81d3542a419d6");
}

} // namespace

TEST(ServiceText, ShowsTheWordsWithoutTheCharactersThatSteerTheirDirection)
{
    // The strings are UTF-16 and end at a zero unit, so no case may contain U+0000. Removed
    // characters leave nothing in their place, not even a space.
    const struct {
        const char16_t *text;
        const char16_t *shown;
    } cases[] = {
        {u"Bad size", u"Bad size"},
        // A right-to-left override makes "evil" read "live", and an isolate or embedding left open turns
        // the rest of the line around.
        {u"\u202Eevil", u"evil"},
        {u"File \u202Egnp.exe\u202C refused", u"File gnp.exe refused"},
        {u"a\u202Ab\u202Bc\u202Cd\u202De", u"abcde"},
        {u"\u2066x\u2067y\u2068z\u2069", u"xyz"},
        {u"marks\u200E\u200F\u061C gone", u"marks gone"},
        // Right-to-left letters keep their own direction; other invisible characters are no steering.
        {u"\u05E9\u05DC\u05D5\u05DD \u0645\u0631\u062D\u0628\u0627",
         u"\u05E9\u05DC\u05D5\u05DD \u0645\u0631\u062D\u0628\u0627"},
        {u"zero\u200Bwidth \u00A0space \U0001F600", u"zero\u200Bwidth \u00A0space \U0001F600"},
        {u"", u""},
    };
    for (const auto &c : cases) {
        const QString text = QString::fromUtf16(c.text);
        EXPECT_EQ(ServiceText::shown(text), QString::fromUtf16(c.shown)) << text.toStdString();
    }
}
