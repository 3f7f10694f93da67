/*
 * Checks which JetBrains Mono face each weight gets, which folders are searched for font files and
 * how one of them is registered. Face names and folder lists are compared as plain strings. The
 * FontFolders fixture builds temporary folders and passes registerBundledFonts callbacks that
 * record what is offered instead of loading it. Some tests reach the real font database, and the
 * last one registers a file in this process and removes it again. LUMENFRAME_FONTS is shared by
 * the whole process, so the test that sets it also clears it.
 */
#include "theme/FontRegistry.h"
#include "theme/Theme.h"

#include <QDir>
#include <QFile>
#include <QFontDatabase>
#include <QFontInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace lumenframe;

namespace {

// The weight is an int so that the table can hold values between the named weights.
struct WeightCase {
    int weight;
    const char *face;
};

TEST(FontRegistry, EachWeightGetsItsFace)
{
    const WeightCase cases[] = {
        {QFont::Thin, "JetBrainsMono-ExtraLight"},
        {QFont::ExtraLight, "JetBrainsMono-ExtraLight"},
        {QFont::Light, "JetBrainsMono-ExtraLight"},
        {QFont::Normal, "JetBrainsMono-Regular"},
        {QFont::Medium, "JetBrainsMono-Medium"},
        {QFont::DemiBold, "JetBrainsMono-SemiBold"},
        {QFont::Bold, "JetBrainsMono-Bold"},
        {QFont::ExtraBold, "JetBrainsMono-Bold"},
        {QFont::Black, "JetBrainsMono-Bold"},
        // Between two named weights: the regular face.
        {450, "JetBrainsMono-Regular"},
        {650, "JetBrainsMono-Regular"},
        {1, "JetBrainsMono-Regular"},
    };
    for (const WeightCase &c : cases) {
        SCOPED_TRACE(c.weight);
        EXPECT_EQ(FontRegistry::postScriptName(QFont::Weight(c.weight)), QString::fromLatin1(c.face));
    }
}

TEST(FontRegistry, MonoNamesTheFaceOfTheWeightAtThatPixelSize)
{
    // The system has JetBrains Mono with Thin, Light and ExtraBold faces besides ours: those must
    // never be chosen.
    const struct {
        QFont::Weight weight;
        const char *style;
    } cases[] = {{QFont::Thin, "ExtraLight"}, {QFont::Light, "ExtraLight"},  {QFont::Normal, "Regular"},
                 {QFont::Medium, "Medium"},   {QFont::DemiBold, "SemiBold"}, {QFont::Black, "Bold"}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.style);
        // QFontInfo describes the font that was really found, not the one asked for, so a fallback
        // to another family or face shows up here.
        const QFontInfo info(HUD::mono(12, c.weight));
        EXPECT_EQ(info.family(), QStringLiteral("JetBrains Mono"));
        EXPECT_EQ(info.styleName(), QString::fromLatin1(c.style));
        EXPECT_EQ(info.pixelSize(), 12);
        EXPECT_TRUE(info.fixedPitch());
    }
    EXPECT_EQ(QFontInfo(HUD::nsMono(11, QFont::DemiBold)).styleName(), QStringLiteral("SemiBold"));
}

TEST(FontRegistry, CandidatesAreTheVariableTheFontFolderThenSixResourceFolders)
{
    const QString exe = QStringLiteral("/a/b/c/d/e/f/bin/lumenframe");
    // The resource folders start beside the program in bin and climb one level at a time for six
    // folders, ending at /a/b. The variable's value comes first and keeps its trailing slash.
    EXPECT_EQ(
        FontRegistry::candidateDirectories(QStringLiteral("/my fonts/"), exe),
        (QStringList{QStringLiteral("/my fonts/"), QStringLiteral("/a/b/c/d/e/f/share/lumenframe/fonts"),
                     QStringLiteral("/a/b/c/d/e/f/bin/Resources/Fonts"), QStringLiteral("/a/b/c/d/e/f/Resources/Fonts"),
                     QStringLiteral("/a/b/c/d/e/Resources/Fonts"), QStringLiteral("/a/b/c/d/Resources/Fonts"),
                     QStringLiteral("/a/b/c/Resources/Fonts"), QStringLiteral("/a/b/Resources/Fonts")}));
    EXPECT_EQ(FontRegistry::candidateDirectories(std::nullopt, exe).first(),
              QStringLiteral("/a/b/c/d/e/f/share/lumenframe/fonts"));
    // Without the variable there are the share folder and the six resource folders, 1 + 6 = 7.
    EXPECT_EQ(FontRegistry::candidateDirectories(std::nullopt, exe).size(), 7);
}

TEST(FontRegistry, TheRunningProgramFindsTheBuildsFontFolder)
{
    // A value left in the environment would take first place and hide the build's folder.
    qunsetenv("LUMENFRAME_FONTS");
    const QStringList candidates = FontRegistry::candidateDirectories();
    ASSERT_FALSE(candidates.isEmpty());
    EXPECT_EQ(candidates.first(), QDir(QStringLiteral(LUMENFRAME_BUILD_DIR "/share/lumenframe/fonts")).canonicalPath());
    EXPECT_FALSE(FontRegistry::trueTypeFiles(candidates.first()).isEmpty());

    qputenv("LUMENFRAME_FONTS", "relative/fonts");
    // The value is returned as it was set, not made absolute.
    EXPECT_EQ(FontRegistry::candidateDirectories().first(), QStringLiteral("relative/fonts"));
    qunsetenv("LUMENFRAME_FONTS");
}

class FontFolders : public ::testing::Test {
protected:
    // Creates empty files, which is enough where only names matter. It can be called again for an
    // existing folder to add more files.
    QString folder(const QString &name, const QStringList &files)
    {
        const QString path = root.filePath(name);
        QDir().mkpath(path);
        for (const QString &file : files) {
            QFile f(path + QLatin1Char('/') + file);
            EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        }
        return path;
    }

    FontRegistry::Registration run(const QStringList &candidates, bool installed = false)
    {
        // Clears the records of an earlier run, so the lists describe the latest call alone.
        offered.clear();
        listedAvailability = 0;
        return FontRegistry::registerBundledFonts(
            candidates,
            [&] {
                ++listedAvailability;
                return installed;
            },
            [&](const QString &file) {
                offered << QFileInfo(file).fileName();
                return true;
            });
    }

    QTemporaryDir root;
    QStringList offered;
    int listedAvailability = 0;
};

TEST_F(FontFolders, TheExtensionTestIgnoresCaseAndSkipsOpenType)
{
    const QString dir = folder("mixed", {"B.TTF", "a.ttf", "c.otf", "d.ttf.txt", "E.Ttf"});
    // Three names end in .ttf in some mix of cases. c.otf has another extension, and d.ttf.txt
    // ends in .txt.
    EXPECT_EQ(FontRegistry::trueTypeFiles(dir).size(), 3);
    run({dir});
    // Files are offered in case-sensitive name order, capitals before small letters.
    EXPECT_EQ(offered, (QStringList{"B.TTF", "E.Ttf", "a.ttf"}));
}

TEST_F(FontFolders, TheFirstFolderWithAFaceWinsAndLaterOnesAreNotLookedAt)
{
    const QString env = folder("env", {"Only.TTF"});
    const QString app = folder("app", {"JetBrainsMono-Regular.ttf", "JetBrainsMono-Bold.ttf"});
    const auto result = run({env, app});
    // The second folder has the better known faces, yet a single file in the first is enough to
    // end the search.
    EXPECT_EQ(offered, QStringList{"Only.TTF"});
    EXPECT_EQ(result.folder, env);
    EXPECT_EQ(result.accepted, 1);
}

TEST_F(FontFolders, FoldersWithoutTrueTypeFacesOrMissingOnesAreSkipped)
{
    const QString env = folder("env", {"face.otf", "notes.txt"});
    const QString app = folder("app", {"JetBrainsMono-Regular.ttf"});
    // A missing path, an empty one and a folder without .ttf files are each passed over, and the
    // search goes on to the last.
    const auto result = run({root.filePath("missing"), QString(), env, app});
    EXPECT_EQ(offered, QStringList{"JetBrainsMono-Regular.ttf"});
    EXPECT_EQ(result.folder, app);
}

TEST_F(FontFolders, NoFolderWithAFaceRegistersNothing)
{
    const auto result = run({folder("empty", {}), root.filePath("missing")});
    EXPECT_TRUE(offered.isEmpty());
    EXPECT_TRUE(result.folder.isEmpty());
    EXPECT_FALSE(result.alreadyAvailable);
}

TEST_F(FontFolders, AnInstalledRegularFaceStopsBeforeAnyFolder)
{
    const auto result = run({folder("env", {"a.ttf"})}, true);
    EXPECT_TRUE(result.alreadyAvailable);
    EXPECT_TRUE(offered.isEmpty());
    // Availability is asked exactly once, before a folder is opened.
    EXPECT_EQ(listedAvailability, 1);
}

TEST_F(FontFolders, ARealFaceWithACapitalExtensionIsRegisteredForThisProcess)
{
    const QString dir = folder("real", {});
    ASSERT_TRUE(QFile::copy(QStringLiteral(LUMENFRAME_BUILD_DIR "/share/lumenframe/fonts/JetBrainsMono-Medium.ttf"),
                            dir + QStringLiteral("/Face.TTF")));
    // A file the font system refuses is skipped without stopping the others.
    folder("real", {"broken.ttf"});
    // The first callback answers false, so faces already known to the process do not end the call
    // early. The second is the real registration.
    const auto result = FontRegistry::registerBundledFonts(
        {dir}, [] { return false; }, &FontRegistry::registerFontFile);
    // files lists both that were tried, while accepted counts just the one that loaded.
    EXPECT_EQ(result.files.size(), 2);
    EXPECT_EQ(result.accepted, 1);
    EXPECT_TRUE(QFontDatabase::styles(QStringLiteral("JetBrains Mono")).contains(QStringLiteral("Medium")));
    // The copy goes away with the temporary folder; left registered, it would shadow the installed
    // Medium face and every later drawing in this process would fall back to another family.
    QFontDatabase::removeAllApplicationFonts();
}

} // namespace
