/*
 * Compares the sign-in URL scheme and version that the bundle information declares with what the
 * build defines and with the desktop entry in the build folder. The scheme reader is also fed
 * malformed JSON values, which it must pass over without losing the good ones.
 */
#include "BundleInfo.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

using namespace lumenframe;

namespace {

QJsonValue parsed(const char *json)
{
    // A JSON document has an object or array at its top, so the value is wrapped under "v"; that
    // lets bare values such as null or a string be parsed too.
    return QJsonDocument::fromJson(QByteArray("{\"v\": ") + json + "}").object().value("v");
}

} // namespace

TEST(BundleInfo, DeclaresTheSignInSchemeAndTheProjectVersion)
{
    EXPECT_EQ(BundleInfo::urlSchemes(BundleInfo::value(QStringLiteral("CFBundleURLTypes"))),
              QStringList{QStringLiteral("lumenframe")});
    EXPECT_EQ(BundleInfo::version(), QStringLiteral(LUMENFRAME_VERSION));
    // The build has no number unless one is configured.
    EXPECT_TRUE(BundleInfo::value(QStringLiteral("CFBundleVersion")).isUndefined());
}

TEST(BundleInfo, UrlSchemesSkipWhatIsNotAListOfDictionariesOfTexts)
{
    // Skipping works per element: in the last row the 2 is dropped, while "a", "b" and "c" are
    // kept in order across both dictionaries.
    const std::pair<const char *, QStringList> cases[] = {
        {"null", {}},
        {"\"lumenframe\"", {}},
        {"{\"CFBundleURLSchemes\": [\"a\"]}", {}},
        {"[]", {}},
        {"[\"a\", 3, {\"CFBundleURLSchemes\": \"b\"}, {\"other\": [\"c\"]}]", {}},
        {"[{\"CFBundleURLSchemes\": [\"a\", 2, \"b\"]}, {\"CFBundleURLSchemes\": [\"c\"]}]",
         {QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")}},
    };
    for (const auto &[json, expected] : cases)
        EXPECT_EQ(BundleInfo::urlSchemes(parsed(json)), expected) << json;
}

TEST(BundleInfo, DesktopEntryHandsOverExactlyTheDeclaredSchemes)
{
    QFile entry(QStringLiteral(LUMENFRAME_BUILD_DIR "/share/applications/lumenframe.desktop"));
    ASSERT_TRUE(entry.open(QIODevice::ReadOnly));
    QStringList handlers;
    for (const QByteArray &line : entry.readAll().split('\n')) {
        if (!line.startsWith("MimeType=")) continue;
        // 9 is the length of "MimeType=" and 17 that of "x-scheme-handler/", so
        // x-scheme-handler/lumenframe yields lumenframe.
        for (const QString &type : QString::fromUtf8(line.mid(9)).split(u';', Qt::SkipEmptyParts)) {
            if (type.startsWith(QStringLiteral("x-scheme-handler/"))) handlers.append(type.mid(17));
        }
    }
    EXPECT_EQ(handlers, BundleInfo::urlSchemes(BundleInfo::value(QStringLiteral("CFBundleURLTypes"))));
}
