/*
 * Checks how the settings store reads, validates and writes its JSON file, and how the login entry
 * behaves. The fixture puts a file into a temporary directory, opens a store over it with a fake
 * login item, and reads the file back once pending writes are done, so a test can compare the
 * value in memory with the one on disk. Hot keys have a layer of their own: their JSON is turned
 * into bytes and stored as base64 under "$data". The last tests use the XDG autostart entry
 * directly, in temporary directories, and the quoting of its Exec value.
 */
#include "preferences/AppSettings.h"

#include "LoginItem.h"
#include "UserDefaults.h"

#include "Await.h"
#include "Wait.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>

using namespace lumenframe;

namespace {

// Takes the modifiers as raw bits: 1 is ⌘, as ⌘Space is combo(49, 1) below, and 3 is ⌥⌘, as in
// combo(23, 3), the default for Capture Window.
KeyCombo combo(quint16 key, qint64 mods) { return KeyCombo(key, KeyModifiers(mods)); }

// A login item held in memory. With failure set, both changes return that text and leave the
// status alone; otherwise registering moves the status to afterRegister, which lets a test play an
// item that registers but still waits for approval.
class FakeLoginItem : public LoginItem {
public:
    Status current = Status::notRegistered;
    Status afterRegister = Status::enabled;
    std::optional<QString> failure;
    int registerCalls = 0, unregisterCalls = 0;

    Status status() const override { return current; }
    std::optional<QString> registerItem() override
    {
        // Counted before the outcome is decided, so a failed attempt counts too.
        ++registerCalls;
        if (!failure) current = afterRegister;
        return failure;
    }
    std::optional<QString> unregisterItem() override
    {
        ++unregisterCalls;
        if (!failure) current = Status::notRegistered;
        return failure;
    }
};

class AppSettingsTest : public ::testing::Test {
protected:
    // Members are destroyed in reverse order, so the UserDefaults goes first, while its directory
    // still exists. The stores returned by open() belong to the test body and are gone before
    // that.
    QTemporaryDir dir;
    FakeLoginItem login;
    std::unique_ptr<UserDefaults> defaults;

    QString path() const { return dir.filePath(QStringLiteral("Lumenframe.json")); }

    // Stores `json` as the settings file (a JSON object; "hotkeys" given as an object or a text is stored
    // as bytes, as the application writes it), then opens the store.
    std::unique_ptr<AppSettings> open(const QJsonObject &stored = {})
    {
        // An empty object writes nothing and leaves the path as it is. In a fresh directory that
        // gives the case of a first launch, with no file at all.
        if (!stored.isEmpty()) {
            QJsonObject file = stored;
            const QJsonValue hotkeys = stored.value(QStringLiteral("hotkeys"));
            // Other kinds, such as the plain true in the test of mistyped values, stay unwrapped
            // and reach the store as something that is not data.
            if (hotkeys.isObject() || hotkeys.isString()) {
                // A text lets a test store bytes that are no JSON. An object is written with
                // toJson()'s default indentation, so the reader also meets a form that
                // encodeHotkeys() does not produce.
                const QByteArray bytes =
                    hotkeys.isObject() ? QJsonDocument(hotkeys.toObject()).toJson() : hotkeys.toString().toUtf8();
                // For example, the text [1,2] is stored as {"$data": "WzEsMl0="}.
                file.insert(QStringLiteral("hotkeys"),
                            QJsonObject{{QStringLiteral("$data"), QString::fromLatin1(bytes.toBase64())}});
            }
            // Done before reopen() builds the UserDefaults, so the new store finds the file in
            // place.
            writeRaw(QJsonDocument(file).toJson());
        }
        return reopen();
    }

    std::unique_ptr<AppSettings> reopen()
    {
        // Without this, make_unique would build the new object while the former one still had the
        // same file in use.
        defaults.reset();
        defaults = std::make_unique<UserDefaults>(path());
        return std::make_unique<AppSettings>(*defaults, login);
    }

    void writeRaw(const QByteArray &bytes)
    {
        QFile file(path());
        // On failure this returns from the helper alone and the caller goes on. WriteOnly by
        // itself also truncates, so no tail of a longer earlier file is left behind the new bytes.
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }

    // The file as the settings' own thread has written it so far.
    QJsonObject file() const
    {
        // Writes are made on another thread; without the wait a change just made could be missing
        // from what is read here.
        if (defaults) defaults->waitForWrites();
        QFile f(path());
        // A file that does not exist reads as an empty object, just like one that holds {} or does
        // not parse.
        if (!f.open(QIODevice::ReadOnly)) return {};
        return QJsonDocument::fromJson(f.readAll()).object();
    }

    // Undoes the wrapping done by the application: takes "$data", decodes the base64 and parses
    // the bytes. A missing key or a wrong type gives an empty object and no error, so callers
    // check the size or the entries.
    QJsonObject storedHotkeys() const
    {
        const QJsonValue wrapped = file().value(QStringLiteral("hotkeys"));
        const QByteArray bytes =
            QByteArray::fromBase64(wrapped.toObject().value(QStringLiteral("$data")).toString().toLatin1());
        return QJsonDocument::fromJson(bytes).object();
    }
};

// One action's value in the hot key JSON. It takes plain ints so that a code beyond 16 bits, such
// as the 70000 used below, can be stored; combo() could not carry it.
QJsonObject entry(int keyCode, int modifiers)
{
    return QJsonObject{{QStringLiteral("keyCode"), keyCode}, {QStringLiteral("modifiers"), modifiers}};
}

} // namespace

TEST(UploadCopyFormat, CasesRawValuesAndTitles)
{
    // Both lists are matched with allCases by index, so a change in the order of the cases fails
    // here as well.
    const char *raws[] = {"link", "markdown", "image"};
    const char *titles[] = {"Link", "Markdown", "Image"};
    for (size_t i = 0; i < UploadCopyFormat::allCases.size(); ++i) {
        const UploadCopyFormat format = UploadCopyFormat::allCases[i];
        EXPECT_EQ(format.rawValue(), QLatin1String(raws[i]));
        EXPECT_EQ(format.id(), QLatin1String(raws[i]));
        EXPECT_EQ(format.title(), QLatin1String(titles[i]));
        EXPECT_EQ(UploadCopyFormat::fromRawValue(QLatin1String(raws[i])), format);
    }
    // Raw values are matched with their case, so the title "Markdown" is not taken for the raw
    // value "markdown".
    EXPECT_EQ(UploadCopyFormat::fromRawValue(QStringLiteral("Markdown")), std::nullopt);
}

TEST_F(AppSettingsTest, EmptyDomainGivesEveryDefaultAndWritesNothing)
{
    const auto settings = open();
    EXPECT_EQ(settings->saveFolder(), QDir::homePath() + QStringLiteral("/Pictures/Lumenframe"));
    EXPECT_EQ(settings->saveFolder(), AppSettings::defaultSaveFolder());
    EXPECT_TRUE(settings->saveEveryCapture());
    EXPECT_TRUE(settings->playSound());
    EXPECT_FALSE(settings->showEditorAfterCapture());
    EXPECT_FALSE(settings->uploadAfterCapture());
    EXPECT_EQ(settings->copyAfterUpload(), UploadCopyFormat::link);
    EXPECT_FALSE(settings->uploadRecordings());
    EXPECT_FALSE(settings->recordMicrophone());
    EXPECT_EQ(settings->hotkeys(), defaultHotkeyMap());
    EXPECT_FALSE(settings->launchAtLogin());
    EXPECT_EQ(settings->launchAtLoginError(), std::nullopt);
    // Reading the defaults must not store them, or a later change of a default would not reach a
    // user who never touched the setting.
    EXPECT_TRUE(file().isEmpty());
}

TEST_F(AppSettingsTest, EachSetterWritesItsKeyWithItsTypeAtOnce)
{
    auto settings = open();
    // Each value differs from its default, so a setter that stored the default would be caught.
    // The folder is given with a slash at the end and is expected without it.
    const struct {
        const char *key;
        std::function<void(AppSettings &)> change;
        // Comparing JSON values checks the type too: true is not equal to the number 1 or to the
        // text "true".
        QJsonValue stored;
    } cases[] = {
        {"saveFolder", [](AppSettings &s) { s.setSaveFolder(QStringLiteral("/srv/shots/")); },
         QStringLiteral("/srv/shots")},
        {"saveEveryCapture", [](AppSettings &s) { s.setSaveEveryCapture(false); }, false},
        {"playSound", [](AppSettings &s) { s.setPlaySound(false); }, false},
        {"showEditorAfterCapture", [](AppSettings &s) { s.setShowEditorAfterCapture(true); }, true},
        {"uploadAfterCapture", [](AppSettings &s) { s.setUploadAfterCapture(true); }, true},
        {"copyAfterUpload", [](AppSettings &s) { s.setCopyAfterUpload(UploadCopyFormat::markdown); },
         QStringLiteral("markdown")},
        {"uploadRecordings", [](AppSettings &s) { s.setUploadRecordings(true); }, true},
        {"recordMicrophone", [](AppSettings &s) { s.setRecordMicrophone(true); }, true},
    };
    for (const auto &c : cases) {
        c.change(*settings);
        EXPECT_EQ(file().value(QLatin1String(c.key)), c.stored) << c.key;
    }
    // The changes all went through one store, so the file has gathered eight keys; a ninth would
    // mean that a setter wrote something besides its own.
    EXPECT_EQ(file().size(), 8);

    // Read back by a fresh store.
    settings = reopen();
    EXPECT_EQ(settings->saveFolder(), QStringLiteral("/srv/shots"));
    EXPECT_FALSE(settings->saveEveryCapture());
    EXPECT_FALSE(settings->playSound());
    EXPECT_TRUE(settings->showEditorAfterCapture());
    EXPECT_TRUE(settings->uploadAfterCapture());
    EXPECT_EQ(settings->copyAfterUpload(), UploadCopyFormat::markdown);
    EXPECT_TRUE(settings->uploadRecordings());
    EXPECT_TRUE(settings->recordMicrophone());
}

TEST_F(AppSettingsTest, ObserversHearOfAChangeBeforeItIsWritten)
{
    auto settings = open();
    std::optional<QJsonValue> storedWhenNotified;
    // The lambda runs inside setPlaySound(), and file() first waits for pending writes. A key
    // missing here therefore means that the write had not been handed over yet, not that it was
    // slow.
    QObject::connect(settings.get(), &AppSettings::playSoundChanged, [&](bool on) {
        EXPECT_FALSE(on);
        storedWhenNotified = file().value(QStringLiteral("playSound"));
    });
    settings->setPlaySound(false);
    ASSERT_TRUE(storedWhenNotified.has_value());
    // Undefined stands for a key that is not in the file, which differs from a stored null or
    // false.
    EXPECT_TRUE(storedWhenNotified->isUndefined());
    EXPECT_EQ(file().value(QStringLiteral("playSound")), QJsonValue(false));

    // An unchanged value is published and written again.
    QSignalSpy spy(settings.get(), &AppSettings::playSoundChanged);
    // Empties the file behind the store's back. Earlier writes are finished, as file() has just
    // waited for them, so the key found afterwards comes from the second call.
    writeRaw("{}");
    settings->setPlaySound(false);
    EXPECT_EQ(spy.count(), 1);
    EXPECT_EQ(file().value(QStringLiteral("playSound")), QJsonValue(false));
}

TEST_F(AppSettingsTest, MistypedValuesFallBackKeyByKey)
{
    // Good and bad values share one file, so a store that gave up at the first bad key would also
    // lose saveEveryCapture and uploadAfterCapture, whose values differ from the defaults.
    const auto settings = open(QJsonObject{
        {QStringLiteral("playSound"), QStringLiteral("false")},          // text: default (on)
        {QStringLiteral("saveEveryCapture"), false},                     // usable
        {QStringLiteral("showEditorAfterCapture"), QJsonArray{true}},    // array: default (off)
        {QStringLiteral("uploadAfterCapture"), 1},                       // a Boolean stored as a number
        {QStringLiteral("recordMicrophone"), 7},                         // not a Boolean: default (off)
        {QStringLiteral("uploadRecordings"), QJsonObject{}},             // default (off)
        {QStringLiteral("copyAfterUpload"), QStringLiteral("Markdown")}, // capitalised: link
        {QStringLiteral("saveFolder"), 42},                              // not a text: default folder
        {QStringLiteral("hotkeys"), true},                               // not data: default map
    });
    EXPECT_TRUE(settings->playSound());
    EXPECT_FALSE(settings->saveEveryCapture());
    EXPECT_FALSE(settings->showEditorAfterCapture());
    EXPECT_TRUE(settings->uploadAfterCapture());
    EXPECT_FALSE(settings->recordMicrophone());
    EXPECT_FALSE(settings->uploadRecordings());
    EXPECT_EQ(settings->copyAfterUpload(), UploadCopyFormat::link);
    EXPECT_EQ(settings->saveFolder(), AppSettings::defaultSaveFolder());
    EXPECT_EQ(settings->hotkeys(), defaultHotkeyMap());
}

TEST_F(AppSettingsTest, SaveFolderNeverFallsToTheWorkingDirectory)
{
    // An empty text, relative paths and a ~, which only a shell would expand: none starts with a
    // slash. Each is tried twice, once as read from the file and once through the setter.
    const char *unusable[] = {"", "shots", "./shots", "../x", "~/Pictures"};
    for (const char *path : unusable) {
        auto settings = open(QJsonObject{{QStringLiteral("saveFolder"), QLatin1String(path)}});
        EXPECT_EQ(settings->saveFolder(), AppSettings::defaultSaveFolder()) << path;
        settings->setSaveFolder(QLatin1String(path));
        EXPECT_EQ(settings->saveFolder(), AppSettings::defaultSaveFolder()) << path;
        // The setter replaces the unusable text before it writes, so the file ends up with the
        // default folder's full path.
        EXPECT_EQ(file().value(QStringLiteral("saveFolder")).toString(), AppSettings::defaultSaveFolder()) << path;
    }
    const auto settings = open(QJsonObject{{QStringLiteral("saveFolder"), QStringLiteral("/data/shots//2026/")}});
    // An absolute path is kept but tidied: the doubled slash becomes one and the slash at the end
    // goes.
    EXPECT_EQ(settings->saveFolder(), QStringLiteral("/data/shots/2026"));
}

TEST_F(AppSettingsTest, DamagedFileStartsWithDefaults)
{
    // The text breaks off inside the object, so it does not parse as a whole. Even the complete
    // "playSound": false before the break is lost, and the sound stays on by default.
    writeRaw("{\"playSound\": false, \"hotkeys\": ");
    const auto settings = reopen();
    EXPECT_TRUE(settings->playSound());
    EXPECT_EQ(settings->hotkeys(), defaultHotkeyMap());
    settings->setPlaySound(false);
    // The damage does not block later writes: after one change the file parses again and holds the
    // new value.
    EXPECT_EQ(file().value(QStringLiteral("playSound")), QJsonValue(false));
}

// One row of the reading test. An empty expected list means that the stored value is discarded and
// the default map comes back whole.
struct HotkeyReadCase {
    const char *name;
    QJsonValue stored;                                       // an object or a text, stored as bytes
    std::vector<std::pair<HotkeyAction, KeyCombo>> expected; // the rest keep their defaults
};

// GoogleTest finds this by argument lookup and prints the case's name with a failure; otherwise it
// would dump the struct's bytes.
void PrintTo(const HotkeyReadCase &c, std::ostream *os) { *os << c.name; }

// Deriving from the fixture gives the parameterised test open() and a directory of its own for
// each case.
class HotkeyReading : public AppSettingsTest, public ::testing::WithParamInterface<HotkeyReadCase> {};

TEST_P(HotkeyReading, StoredValueIsReadByTheRules)
{
    const HotkeyReadCase &c = GetParam();
    const auto settings = open(QJsonObject{{QStringLiteral("hotkeys"), c.stored}});
    // Starts from the defaults and replaces just the listed actions. insert_or_assign is needed
    // because each action already has an entry, which a plain insert would leave unchanged.
    HotkeyMap expected = defaultHotkeyMap();
    for (const auto &[action, combo] : c.expected)
        expected.insert_or_assign(action, combo);
    EXPECT_EQ(settings->hotkeys(), expected);
    // The map stays complete whatever was stored: bad entries do not shrink it and unknown names
    // do not add to it.
    EXPECT_EQ(settings->hotkeys().size(), 5u);
}

// Failures come in two sizes. An entry that decodes but is no usable combination, such as 21 with
// modifiers 8, falls back alone. An entry that does not decode, without modifiers or with a key
// code of 70000 where 16 bits end at 65535, discards the whole value, including a good captureArea
// beside it. Reserved and duplicate combinations are refused by setCombo() but accepted here, so a
// loaded map can hold them.
INSTANTIATE_TEST_SUITE_P(
    AppSettings, HotkeyReading,
    ::testing::Values(
        HotkeyReadCase{"invalid entries fall back one by one",
                       QJsonObject{{QStringLiteral("captureArea"), entry(21, 8)},
                                   {QStringLiteral("recordArea"), entry(0, 5)},
                                   {QStringLiteral("captureScreen"), entry(20, 6)}},
                       {{HotkeyAction::recordArea, combo(0, 5)}, {HotkeyAction::captureScreen, combo(20, 6)}}},
        HotkeyReadCase{"an entry without modifiers fails the whole value",
                       QJsonObject{{QStringLiteral("captureArea"), entry(0, 5)},
                                   {QStringLiteral("recordArea"), QJsonObject{{QStringLiteral("keyCode"), 0}}}},
                       {}},
        HotkeyReadCase{
            "a malformed entry under an unknown name fails the whole value",
            QJsonObject{{QStringLiteral("captureArea"), entry(0, 5)}, {QStringLiteral("nonsense"), entry(70000, 5)}},
            {}},
        HotkeyReadCase{"unknown and capitalised names are ignored",
                       QJsonObject{{QStringLiteral("CaptureArea"), entry(0, 5)},
                                   {QStringLiteral("captureAreas"), entry(1, 5)},
                                   {QStringLiteral("recordScreen"), entry(2, 5)}},
                       {{HotkeyAction::recordScreen, combo(2, 5)}}},
        HotkeyReadCase{
            "reserved and duplicate combinations are taken as stored",
            QJsonObject{{QStringLiteral("captureArea"), entry(49, 1)}, {QStringLiteral("captureWindow"), entry(49, 1)}},
            {{HotkeyAction::captureArea, combo(49, 1)}, {HotkeyAction::captureWindow, combo(49, 1)}}},
        HotkeyReadCase{
            "extra entry members are ignored",
            QJsonObject{{QStringLiteral("captureArea"), QJsonObject{{QStringLiteral("keyCode"), 0},
                                                                    {QStringLiteral("modifiers"), 5},
                                                                    {QStringLiteral("note"), QStringLiteral("x")}}}},
            {{HotkeyAction::captureArea, combo(0, 5)}}},
        HotkeyReadCase{"bytes that are no JSON", QStringLiteral("not json"), {}},
        HotkeyReadCase{"a JSON array", QStringLiteral("[1,2]"), {}}));

TEST_F(AppSettingsTest, ProblemWithACombination)
{
    const auto settings = open();
    // Judged against the default map, where Capture Window has 23 and Record Screen 26, both with
    // modifiers 3. An action does not clash with itself: captureArea may keep 21 with 3. Modifiers
    // 8 alone are not enough, but 9, which adds ⌘, is accepted with the same key. Key 53 is
    // refused even with modifiers 3, under the same text as a missing modifier.
    const struct {
        KeyCombo combo;
        HotkeyAction action;
        std::optional<QString> problem;
    } cases[] = {
        {combo(49, 1), HotkeyAction::captureArea, QStringLiteral("Taken by Spotlight (⌘Space)")},
        {combo(12, 1), HotkeyAction::recordArea, QStringLiteral("Taken by Quit (⌘Q)")},
        {combo(21, 8), HotkeyAction::captureArea, QStringLiteral("Use ⌘, ⌥ or ⌃ with a key")},
        {combo(53, 3), HotkeyAction::captureArea, QStringLiteral("Use ⌘, ⌥ or ⌃ with a key")},
        {combo(23, 3), HotkeyAction::captureArea, QStringLiteral("Already used for Capture Window")},
        {combo(26, 3), HotkeyAction::captureArea, QStringLiteral("Already used for Record Screen")},
        {combo(21, 3), HotkeyAction::captureArea, std::nullopt},
        {combo(0, 5), HotkeyAction::captureArea, std::nullopt},
        {combo(21, 9), HotkeyAction::captureArea, std::nullopt}, // macOS's own shortcuts play no part here
    };
    for (const auto &c : cases)
        EXPECT_EQ(settings->problem(c.combo, c.action), c.problem) << c.combo.displayString().toStdString();
}

TEST_F(AppSettingsTest, SetComboRefusesProblemsAndWritesOtherwise)
{
    const auto settings = open();
    QSignalSpy spy(settings.get(), &AppSettings::hotkeysChanged);
    EXPECT_EQ(settings->setCombo(combo(23, 3), HotkeyAction::captureArea),
              QStringLiteral("Already used for Capture Window"));
    // A refusal leaves no trace besides the returned text: no signal and no key in the file.
    EXPECT_EQ(spy.count(), 0);
    EXPECT_FALSE(file().contains(QStringLiteral("hotkeys")));

    EXPECT_EQ(settings->setCombo(combo(0, 5), HotkeyAction::captureArea), std::nullopt);
    EXPECT_EQ(spy.count(), 1);
    EXPECT_EQ(settings->combo(HotkeyAction::captureArea), combo(0, 5));
    const QJsonObject stored = storedHotkeys();
    // The whole map is stored, not just the action that changed, so captureWindow is there with
    // its default.
    EXPECT_EQ(stored.size(), 5);
    EXPECT_EQ(stored.value(QStringLiteral("captureArea")).toObject(), entry(0, 5));
    EXPECT_EQ(stored.value(QStringLiteral("captureWindow")).toObject(), entry(23, 3));
}

TEST_F(AppSettingsTest, SetCombosIsAllOrNothing)
{
    const auto settings = open();
    // 23 with 3 still belongs to Capture Window, which this call does not move.
    EXPECT_FALSE(settings->setCombos({{HotkeyAction::captureArea, combo(23, 3)}}));
    // The first pair would be accepted alone, as the test above shows; the refused second pair
    // must hold it back.
    EXPECT_FALSE(
        settings->setCombos({{HotkeyAction::captureArea, combo(0, 5)}, {HotkeyAction::recordArea, combo(48, 1)}}));
    EXPECT_FALSE(
        settings->setCombos({{HotkeyAction::captureArea, combo(0, 5)}, {HotkeyAction::recordArea, combo(1, 8)}}));
    // Neither the good first pairs nor any part of the refused calls has reached the map.
    EXPECT_EQ(settings->hotkeys(), defaultHotkeyMap());
    EXPECT_FALSE(file().contains(QStringLiteral("hotkeys")));

    QSignalSpy spy(settings.get(), &AppSettings::hotkeysChanged);
    // A swap. Checked one at a time, the first pair would clash with the present owner of 23 with
    // 3; it passes because the map is judged as it would stand after both changes.
    EXPECT_TRUE(
        settings->setCombos({{HotkeyAction::captureArea, combo(23, 3)}, {HotkeyAction::captureWindow, combo(21, 3)}}));
    // Two actions changed in one call, and observers hear of it once.
    EXPECT_EQ(spy.count(), 1);
    EXPECT_EQ(settings->combo(HotkeyAction::captureArea), combo(23, 3));
    EXPECT_EQ(settings->combo(HotkeyAction::captureWindow), combo(21, 3));
    EXPECT_EQ(storedHotkeys().value(QStringLiteral("captureWindow")).toObject(), entry(21, 3));
}

TEST_F(AppSettingsTest, SetCombosChecksTheWholeMergedMap)
{
    // A stored map that binds a reserved combination makes every later setCombos fail until it is fixed.
    auto settings =
        open(QJsonObject{{QStringLiteral("hotkeys"), QJsonObject{{QStringLiteral("recordScreen"), entry(49, 1)}}}});
    EXPECT_FALSE(settings->setCombos({{HotkeyAction::captureArea, combo(0, 5)}}));
    // Passes because the same call moves recordScreen off ⌘Space, so the merged map has no problem
    // left.
    EXPECT_TRUE(
        settings->setCombos({{HotkeyAction::captureArea, combo(0, 5)}, {HotkeyAction::recordScreen, combo(1, 5)}}));
}

TEST_F(AppSettingsTest, ResetWritesDefaultsAndDirectAssignmentWritesNothing)
{
    auto settings =
        open(QJsonObject{{QStringLiteral("hotkeys"), QJsonObject{{QStringLiteral("captureArea"), entry(0, 5)}}}});
    ASSERT_EQ(settings->combo(HotkeyAction::captureArea), combo(0, 5));

    QSignalSpy spy(settings.get(), &AppSettings::hotkeysChanged);
    // Direct assignment replaces the map in memory and tells observers, but leaves the file alone.
    // The map given here names one action; the size check below shows that the store fills in the
    // others.
    settings->setHotkeys({{HotkeyAction::captureArea, combo(1, 5)}});
    EXPECT_EQ(spy.count(), 1);
    EXPECT_EQ(settings->combo(HotkeyAction::captureArea), combo(1, 5));
    EXPECT_EQ(settings->hotkeys().size(), 5u);
    // Still the 0 and 5 stored at the start, not the 1 and 5 just assigned.
    EXPECT_EQ(storedHotkeys().value(QStringLiteral("captureArea")).toObject(), entry(0, 5));

    settings->resetHotkeys();
    EXPECT_EQ(spy.count(), 2);
    EXPECT_EQ(settings->hotkeys(), defaultHotkeyMap());
    EXPECT_EQ(storedHotkeys().value(QStringLiteral("captureArea")).toObject(), entry(21, 3));
    // A fresh store reads the file again; had the reset stayed in memory, the old 0 and 5 would
    // come back here.
    settings = reopen();
    EXPECT_EQ(settings->hotkeys(), defaultHotkeyMap());
}

TEST(AppSettingsHotkeys, EncodedFormIsCompactJsonOfAllFive)
{
    const QByteArray bytes = AppSettings::encodeHotkeys(defaultHotkeyMap());
    // The names and numbers hold no blanks or line breaks themselves, so finding one would mean
    // that the indented form was written.
    EXPECT_FALSE(bytes.contains('\n'));
    EXPECT_FALSE(bytes.contains(' '));
    const QJsonObject object = QJsonDocument::fromJson(bytes).object();
    EXPECT_EQ(object.size(), 5);
    EXPECT_EQ(object.value(QStringLiteral("captureArea")).toObject(), entry(21, 3));
    EXPECT_EQ(AppSettings::decodeHotkeys(bytes), defaultHotkeyMap());
}

TEST_F(AppSettingsTest, LaunchAtLoginFollowsTheLoginItem)
{
    // Set before the store is opened, so that its first look at the item finds it enabled.
    login.current = LoginItem::Status::enabled;
    auto settings = open();
    // The entry is read off the interface thread; its state comes as a change.
    EXPECT_TRUE(test::waitUntil([&] { return settings->launchAtLogin(); }));

    // Created after the first state has arrived, so the count below covers the change made here
    // and not that one.
    QSignalSpy spy(settings.get(), &AppSettings::launchAtLoginChanged);
    // The change completes asynchronously, so the checks below hold only once it has been awaited.
    test::await(settings->setLaunchAtLogin(false));
    EXPECT_EQ(login.unregisterCalls, 1);
    EXPECT_FALSE(settings->launchAtLogin());
    EXPECT_EQ(settings->launchAtLoginError(), std::nullopt);
    EXPECT_EQ(spy.count(), 1);

    // With a failure set the fake stays unregistered: the setting remains off and the item's own
    // text is passed on unchanged.
    login.failure = QStringLiteral("Could not write the entry");
    test::await(settings->setLaunchAtLogin(true));
    EXPECT_FALSE(settings->launchAtLogin());
    EXPECT_EQ(settings->launchAtLoginError(), QStringLiteral("Could not write the entry"));

    login.failure.reset();
    // Registering itself succeeds here, but the item then waits for approval. That counts as off,
    // and the error tells the user what is left to do.
    login.afterRegister = LoginItem::Status::requiresApproval;
    test::await(settings->setLaunchAtLogin(true));
    EXPECT_FALSE(settings->launchAtLogin());
    EXPECT_EQ(settings->launchAtLoginError(),
              QStringLiteral("Allow Lumenframe in your desktop's startup applications"));

    login.afterRegister = LoginItem::Status::enabled;
    test::await(settings->setLaunchAtLogin(true));
    EXPECT_TRUE(settings->launchAtLogin());
    // Success also clears the text left by the attempt before.
    EXPECT_EQ(settings->launchAtLoginError(), std::nullopt);
    // Never stored.
    EXPECT_FALSE(file().contains(QStringLiteral("launchAtLogin")));
}

TEST(XdgAutostartLoginItem, RegisterWritesAnAutostartEntryAndUnregisterRemovesIt)
{
    QTemporaryDir dir;
    // The autostart folder does not exist yet, so registering has to create it.
    const QString entryPath = dir.filePath(QStringLiteral("autostart/lumenframe.desktop"));
    XdgAutostartLoginItem item(entryPath, QStringLiteral("/opt/Lumen frame/bin/lumenframe"));
    EXPECT_EQ(item.status(), LoginItem::Status::notRegistered);
    // Removing an entry that was never written counts as success, so callers need not check first.
    EXPECT_EQ(item.unregisterItem(), std::nullopt);

    EXPECT_EQ(item.registerItem(), std::nullopt);
    EXPECT_EQ(item.status(), LoginItem::Status::enabled);
    QFile file(entryPath);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray contents = file.readAll();
    EXPECT_TRUE(contents.startsWith("[Desktop Entry]\n"));
    // The path has a space, so the value must be quoted. The line breaks in the searched text make
    // sure that it is the whole line.
    EXPECT_TRUE(contents.contains("\nExec=\"/opt/Lumen frame/bin/lumenframe\"\n")) << contents.constData();
    EXPECT_TRUE(contents.contains("\nType=Application\n"));

    EXPECT_EQ(item.unregisterItem(), std::nullopt);
    EXPECT_FALSE(QFile::exists(entryPath));
    EXPECT_EQ(item.status(), LoginItem::Status::notRegistered);
}

TEST(XdgAutostartLoginItem, HiddenOrSwitchedOffEntriesAreNotEnabled)
{
    QTemporaryDir dir;
    const QString entryPath = dir.filePath(QStringLiteral("lumenframe.desktop"));
    // Both Hidden=true and GNOME's own switch turn an entry off. In the last case Hidden stands in
    // the group of a desktop action, so it does not touch the entry itself and the status stays
    // enabled.
    const struct {
        const char *contents;
        LoginItem::Status status;
    } cases[] = {
        {"[Desktop Entry]\nType=Application\nExec=lumenframe\n", LoginItem::Status::enabled},
        {"[Desktop Entry]\nExec=lumenframe\nHidden=true\n", LoginItem::Status::notRegistered},
        {"[Desktop Entry]\nExec=lumenframe\nX-GNOME-Autostart-enabled=false\n", LoginItem::Status::notRegistered},
        {"[Desktop Entry]\nExec=lumenframe\n[Desktop Action x]\nHidden=true\n", LoginItem::Status::enabled},
    };
    for (const auto &c : cases) {
        QFile file(entryPath);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(c.contents);
        // Closing flushes the buffered text, so the item created next reads the complete file.
        file.close();
        EXPECT_EQ(XdgAutostartLoginItem(entryPath, QStringLiteral("x")).status(), c.status) << c.contents;
    }
}

TEST(XdgAutostartLoginItem, UnwritableFolderIsReportedAsText)
{
    QTemporaryDir dir;
    QFile blocker(dir.filePath(QStringLiteral("autostart")));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly)); // a file where the folder should be
    blocker.close();
    // The entry's parent is now a plain file, so the write fails whatever rights the user running
    // the test has; a folder made read-only would not stop root.
    XdgAutostartLoginItem item(dir.filePath(QStringLiteral("autostart/lumenframe.desktop")), QStringLiteral("/bin/x"));
    const auto error = item.registerItem();
    // Asserted because the next line dereferences the optional.
    ASSERT_TRUE(error.has_value());
    EXPECT_FALSE(error->isEmpty());
    EXPECT_EQ(item.status(), LoginItem::Status::notRegistered);
}

TEST(DesktopExec, QuotesReservedCharacters)
{
    EXPECT_EQ(desktopExecQuoted(QStringLiteral("/usr/bin/lumenframe")), QStringLiteral("/usr/bin/lumenframe"));
    EXPECT_EQ(desktopExecQuoted(QStringLiteral("/a b/x")), QStringLiteral("\"/a b/x\""));
    // Without the C++ escapes the result reads "/a\\$b/x", quotes included. One backslash escapes
    // the dollar inside the quotes, and the string rules of desktop files double that backslash.
    EXPECT_EQ(desktopExecQuoted(QStringLiteral("/a$b/x")), QStringLiteral("\"/a\\\\$b/x\""));
    // A percent sign begins a field code in an Exec value, so a literal one is doubled. It needs
    // no quotes.
    EXPECT_EQ(desktopExecQuoted(QStringLiteral("/100%/x")), QStringLiteral("/100%%/x"));
}
