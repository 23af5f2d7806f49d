/*
 * Checks the settings model against the defaults store: defaults, stored types, restarts, foreign
 * values, removed keys and change signals. A table from allKeys describes each setting by its key,
 * a reader, a sample assignment and the expected texts, and the text overloads turn every setting
 * type into a string so that one loop can compare them all. start() stands for a restart: it
 * destroys the current model and builds a new one from the store, so a reference from an earlier
 * start() must not be used afterwards. Behaviour that does not fit the table has its own tests
 * below.
 */
#include "tests/app/settings/SettingsFixture.h"

#include <QSignalSpy>

#include <functional>

namespace corvane::test {
namespace {

// One text form per setting type, so one table can compare every setting.
QString text(bool v) { return v ? QStringLiteral("true") : QStringLiteral("false"); }
// The overload is picked by the exact type. A plain int would be ambiguous between the bool,
// qint64 and double forms, and a string literal would turn into a bool, so callers have to pass
// the setting's own type.
QString text(qint64 v) { return QString::number(v); }
// Uses the short form with up to six significant digits, so 0.65 gives "0.65" and 2.0 gives "2".
QString text(double v) { return QString::number(v); }
// The quotes make an empty string visible and set free text apart from the raw value of an enum.
QString text(const QString& v) { return u'"' + v + u'"'; }
QString text(const QStringList& v) { return u'[' + v.join(u',') + u']'; }
// A std::map is walked in key order, so the text does not depend on the order of insertion: zoom
// and teams come out with teams first.
QString text(const std::map<QString, QString>& v)
{
    QStringList pairs;
    for (const auto& [k, value] : v)
        pairs << k + u'=' + value;
    return u'{' + pairs.join(u',') + u'}';
}
// The numbers come out ascending and without duplicates, as the set holds them.
QString text(const std::set<qint64>& v)
{
    QStringList items;
    for (qint64 n : v)
        items << QString::number(n);
    return u'<' + items.join(u',') + u'>';
}
// An absent number has its own text, so it cannot be mistaken for a stored 0.
QString text(const std::optional<qint64>& v) { return v ? QString::number(*v) : QStringLiteral("none"); }
// The constraint limits this overload to enums that have raw value traits. Any other type without
// an overload fails to compile here.
template <typename E>
requires requires { RawEnumTraits<E>::values; }
QString text(E v) { return toRaw(v); }

// One setting in a form that no longer shows its type. The functions hide it, so settings of
// different types fit into one list.
struct KeyCase {
    QString key;
    std::function<QString(SettingsModel&)> read;
    std::function<void(SettingsModel&)> assignSample;
    QString defaultText;
    QString sampleText;
    // The stored type after the sample is written.
    int storedType;
};

using Map = std::map<QString, QString>;
using Set = std::set<qint64>;
using OptInt = std::optional<qint64>;

// Built once, on the first call, and then shared by the tests. The order of the rows is also the
// order in which the samples are assigned to a single model, so the samples have to go together.
const QList<KeyCase>& allKeys()
{
    static const QList<KeyCase> cases = [] {
        QList<KeyCase> c;
        // The two functions come in as generic parameters because each row's lambdas have types of
        // their own.
        auto add = [&c](QString key, auto read, auto assign, QString def, QString sample, int type) {
            c.append(KeyCase { std::move(key), read, assign, std::move(def), std::move(sample), type });
        };
// This is a macro because group and property are member names, which a function cannot take as
// arguments. The sample's text is produced by the same overload that reads the setting, while the
// default's text is written by hand. A sample with commas needs parentheses around them, as in
// QStringList({ ... }), since braces alone would split the macro argument. Each sample has to
// differ from the default, or a lost write would go unnoticed.
#define ROW(key, group, property, T, def, sample, type)                                                                \
    add(                                                                                                               \
        QStringLiteral(key), [](SettingsModel& m) { return text(m.group().property.value()); },                        \
        [](SettingsModel& m) { m.group().property.set(T(sample)); }, def, text(T(sample)), type)
        using S = QString;
        ROW("settings.meetingDetection.enabled", meeting, detectionEnabled, bool, "true", false, QMetaType::Bool);
        ROW("settings.meetingDetection.autoRecord", meeting, autoRecord, bool, "false", true, QMetaType::Bool);
        // The negative sample shows that a value below zero is stored and read back unchanged.
        ROW("settings.meetingDetection.autoStopTimeout", meeting, autoStopTimeout, qint64, "5", -1,
            QMetaType::LongLong);
        // String lists and maps are stored as JSON bytes and not as native lists, hence the byte
        // array type.
        ROW("settings.meetingDetection.customApps", meeting, customApps, QStringList, "[]",
            QStringList({ "Zoom", "com.example.Meet" }), QMetaType::QByteArray);
        ROW("settings.meetingDetection.excludedApps", meeting, excludedApps, QStringList, "[]",
            QStringList({ "Slack" }), QMetaType::QByteArray);
        ROW("settings.meetingServices.apps", meeting, serviceApps, Map, "{}",
            Map({ { "zoom", "us.zoom.xos" }, { "teams", "com.microsoft.teams" } }), QMetaType::QByteArray);
        ROW("settings.calendar.showOnlyMeetings", meeting, showOnlyMeetingsInComingUp, bool, "true", false,
            QMetaType::Bool);
        ROW("settings.meetingReminders.enabled", meeting, remindersEnabled, bool, "true", false, QMetaType::Bool);
        // Unlike the string lists, the set of minutes is stored as a native list.
        ROW("settings.meetingReminders.minutes", meeting, reminderMinutes, Set, "<15>", Set({ 1, 5, 30 }),
            QMetaType::QVariantList);
        ROW("settings.meeting.diarizationSetting", meeting, diarizationSetting, S, "\"meeting\"", "telephonic",
            QMetaType::QString);
        // The sample is 0 because zero is a real value here and must not be treated like an absent
        // one.
        ROW("settings.meeting.expectedSpeakers", meeting, expectedSpeakers, OptInt, "none", 0, QMetaType::LongLong);
        ROW("settings.meeting.postProcessEnabled", meeting, postProcessEnabled, bool, "false", true, QMetaType::Bool);
        ROW("settings.meeting.postProcessPrompt", meeting, postProcessPrompt, S, "\"\"", "Tidy up", QMetaType::QString);
        ROW("settings.meeting.chunkSource", meeting, chunkSource, ChunkSource, "Smart", ChunkSource::microphone,
            QMetaType::QString);
        ROW("settings.transcriptionProvider", transcription, provider, TranscriptionProviderType, "Cloud",
            TranscriptionProviderType::local, QMetaType::QString);
        ROW("settings.dictationProvider", transcription, dictationProvider, TranscriptionProviderType, "Cloud",
            TranscriptionProviderType::ask, QMetaType::QString);
        ROW("settings.dictationLLMEnhancement", transcription, dictationLLMEnhancement, bool, "true", false,
            QMetaType::Bool);
        ROW("settings.noteTranscriptionEnhancement", transcription, noteEnhancement, bool, "true", false,
            QMetaType::Bool);
        // By now the provider is Local, whose language list in the fixture has de. A language
        // outside that list, such as ja, would not go together with the provider sample.
        ROW("settings.defaultLanguage", transcription, defaultLanguage, SpeechLanguage, "auto", SpeechLanguage::german,
            QMetaType::QString);
        // Cantonese is on neither of the fixture's lists and is still expected to survive, so the
        // summary language is not tied to the provider's list.
        ROW("settings.summaryLanguage", transcription, summaryLanguage, SpeechLanguage, "auto",
            SpeechLanguage::cantonese, QMetaType::QString);
        ROW("settings.localDiarization.enabled", transcription, localDiarizationEnabled, bool, "true", false,
            QMetaType::Bool);
        ROW("settings.localDiarization.expectedSpeakers", transcription, localDiarizationExpectedSpeakers, OptInt,
            "none", 3, QMetaType::LongLong);
        ROW("settings.localDiarization.clusteringThreshold", transcription, localDiarizationClusteringThreshold, double,
            "0.8", 0.65, QMetaType::Double);
        ROW("settings.localDiarization.minSilenceGap", transcription, localDiarizationMinSilenceGap, double, "0.4",
            1.25, QMetaType::Double);
        ROW("settings.localDiarization.minSpeechDuration", transcription, localDiarizationMinSpeechDuration, double,
            "0.6", 2.0, QMetaType::Double);
        ROW("settings.appearance.theme", appearance, theme, AppTheme, "System", AppTheme::dark, QMetaType::QString);
        ROW("settings.appearance.accentColor", appearance, accentColor, AppAccentColor, "Blue", AppAccentColor::cyan,
            QMetaType::QString);
        ROW("settings.appLanguage", appearance, language, AppLanguage, "system", AppLanguage::russian,
            QMetaType::QString);
        ROW("settings.duckingEnabled", audio, duckingEnabled, bool, "true", false, QMetaType::Bool);
        ROW("settings.duckingLevel", audio, duckingLevel, double, "0.15", 0.5, QMetaType::Double);
        ROW("settings.showMenuBarIcon", ui, showMenuBarIcon, bool, "true", false, QMetaType::Bool);
        ROW("settings.showDictationHint", ui, showDictationHint, bool, "true", false, QMetaType::Bool);
        ROW("settings.showRecordingOverlay", ui, showRecordingOverlay, bool, "true", false, QMetaType::Bool);
        ROW("settings.launchAtLogin", ui, launchAtLogin, bool, "false", true, QMetaType::Bool);
        ROW("settings.dev.apiEnvironment", developer, apiEnvironment, APIEnvironment, "Production",
            APIEnvironment::localhost, QMetaType::QString);
        ROW("settings.dev.saveDebugScreenshots", developer, saveDebugScreenshots, bool, "false", true, QMetaType::Bool);
        ROW("settings.dev.preserveIntermediateRecordingFiles", developer, preserveIntermediateRecordingFiles, bool,
            "false", true, QMetaType::Bool);
#undef ROW
        return c;
    }();
    return cases;
}

TEST_F(SettingsTest, EverySettingHasItsDefaultAndSurvivesARestart)
{
    // Adding or removing a setting means changing both the table and this number, so a row cannot
    // be dropped unnoticed.
    ASSERT_EQ(allKeys().size(), 37);
    SettingsModel& first = start();
    for (const KeyCase& c : allKeys())
        EXPECT_EQ(c.read(first), c.defaultText) << c.key.toStdString();
    // Building the groups writes nothing.
    EXPECT_TRUE(defaults().keys().isEmpty()) << defaults().keys().join(u' ').toStdString();
    // Loading and reading count as no change, so nothing is reported before the first assignment.
    EXPECT_TRUE(analytics.calls.isEmpty());

    for (const KeyCase& c : allKeys())
        c.assignSample(first);

    // The first model no longer exists after this call, so whatever the second one reads has come
    // through the store.
    SettingsModel& second = start();
    for (const KeyCase& c : allKeys()) {
        EXPECT_EQ(c.read(second), c.sampleText) << c.key.toStdString();
        // The type is checked as well as the text, since a value stored as another kind might be
        // converted on reading and look right.
        EXPECT_EQ(defaults().value(c.key).typeId(), c.storedType) << c.key.toStdString();
    }
}

TEST_F(SettingsTest, EveryKeyHoldingAnotherKindReadsAsItsDefaultUntilAssigned)
{
    // No setting is stored as a dictionary or a date, so every key reads as its
    // default, and the next assignment stores the setting's own kind.
    const QList<QVariant> foreign { QVariantMap { { QStringLiteral("value"), true } },
        QDateTime(QDate(2026, 1, 2), QTime(3, 4), Qt::UTC) };
    for (const QVariant& stored : foreign) {
        // The store has to accept the foreign value. If it refused, the defaults read below would
        // only show that the key is empty.
        for (const KeyCase& c : allKeys())
            ASSERT_TRUE(defaults().setValue(c.key, stored)) << c.key.toStdString();
        SettingsModel& m = start();
        for (const KeyCase& c : allKeys())
            EXPECT_EQ(c.read(m), c.defaultText) << c.key.toStdString() << " holding " << stored.typeName();
        // Falling back to a default is not reported as a change of the setting.
        EXPECT_TRUE(analytics.calls.isEmpty());

        for (const KeyCase& c : allKeys())
            c.assignSample(m);
        SettingsModel& again = start();
        for (const KeyCase& c : allKeys()) {
            EXPECT_EQ(c.read(again), c.sampleText) << c.key.toStdString();
            EXPECT_EQ(defaults().value(c.key).typeId(), c.storedType) << c.key.toStdString();
        }
        // The samples for the providers and the language were assigned and may have been reported.
        // The recorder outlives the models, so those calls would fail the empty check in the next
        // round.
        analytics.calls.clear();
    }
}

TEST_F(SettingsTest, StoredValuesOfAnotherTypeReadAsTheDefault)
{
    struct Case {
        const char* key;
        QVariant stored;
        // The rows use generic lambdas, whose parameter becomes the settings model when they are
        // stored here.
        std::function<QString(SettingsModel&)> read;
        QString expected;
    };
    // Wraps JSON in a byte array, the kind in which lists and maps are stored, so that these rows
    // test the content and not the type.
    auto data = [](const char* json) { return QVariant(QByteArray(json)); };
    // Collections are read as a whole or not at all: the list with "Zoom" and 3 reads as empty,
    // and the minutes 5 and "10" give the default 15. An empty list of minutes is valid and stays
    // empty, and a repeated 15 is kept once. Enums need the exact raw text, so "mic" gives Smart
    // and "Mic" gives Mic. Languages are matched more loosely: "de-DE" gives de, "EN" gives en,
    // and the unknown "xx-YY" gives auto.
    const QList<Case> cases = {
        { "settings.meetingDetection.autoRecord", QStringLiteral("true"),
            [](auto& m) { return text(m.meeting().autoRecord.value()); }, "false" },
        { "settings.meetingDetection.autoRecord", qint64(1),
            [](auto& m) { return text(m.meeting().autoRecord.value()); }, "true" },
        { "settings.meetingDetection.enabled", qint64(2),
            [](auto& m) { return text(m.meeting().detectionEnabled.value()); }, "true" },
        { "settings.meetingDetection.autoStopTimeout", 7.0,
            [](auto& m) { return text(m.meeting().autoStopTimeout.value()); }, "7" },
        { "settings.meetingDetection.autoStopTimeout", 7.5,
            [](auto& m) { return text(m.meeting().autoStopTimeout.value()); }, "5" },
        { "settings.meetingDetection.autoStopTimeout", QStringLiteral("7"),
            [](auto& m) { return text(m.meeting().autoStopTimeout.value()); }, "5" },
        { "settings.meetingDetection.customApps", QStringLiteral("Zoom"),
            [](auto& m) { return text(m.meeting().customApps.value()); }, "[]" },
        { "settings.meetingDetection.customApps", data("[\"Zoom\", 3]"),
            [](auto& m) { return text(m.meeting().customApps.value()); }, "[]" },
        { "settings.meetingDetection.excludedApps", QVariantList { QStringLiteral("Zoom") },
            [](auto& m) { return text(m.meeting().excludedApps.value()); }, "[]" },
        { "settings.meetingServices.apps", data("{\"zoom\": 1}"),
            [](auto& m) { return text(m.meeting().serviceApps.value()); }, "{}" },
        { "settings.meetingServices.apps", data("{\"zoom\": \"us.zoom.xos\"}"),
            [](auto& m) { return text(m.meeting().serviceApps.value()); }, "{zoom=us.zoom.xos}" },
        { "settings.meetingReminders.minutes", QVariantList { qint64(5), qint64(15), qint64(15) },
            [](auto& m) { return text(m.meeting().reminderMinutes.value()); }, "<5,15>" },
        { "settings.meetingReminders.minutes", QVariantList { qint64(5), QStringLiteral("10") },
            [](auto& m) { return text(m.meeting().reminderMinutes.value()); }, "<15>" },
        { "settings.meetingReminders.minutes", QVariantList {},
            [](auto& m) { return text(m.meeting().reminderMinutes.value()); }, "<>" },
        { "settings.meetingReminders.minutes", qint64(5),
            [](auto& m) { return text(m.meeting().reminderMinutes.value()); }, "<15>" },
        { "settings.meeting.diarizationSetting", qint64(3),
            [](auto& m) { return text(m.meeting().diarizationSetting.value()); }, "\"3\"" },
        { "settings.meeting.diarizationSetting", 0.1,
            [](auto& m) { return text(m.meeting().diarizationSetting.value()); }, "\"0.1\"" },
        { "settings.meeting.diarizationSetting", true,
            [](auto& m) { return text(m.meeting().diarizationSetting.value()); }, "\"meeting\"" },
        { "settings.meeting.expectedSpeakers", QStringLiteral("2"),
            [](auto& m) { return text(m.meeting().expectedSpeakers.value()); }, "none" },
        { "settings.meeting.chunkSource", QStringLiteral("mic"),
            [](auto& m) { return text(m.meeting().chunkSource.value()); }, "Smart" },
        { "settings.meeting.chunkSource", QStringLiteral("Mic"),
            [](auto& m) { return text(m.meeting().chunkSource.value()); }, "Mic" },
        { "settings.transcriptionProvider", QStringLiteral("local"),
            [](auto& m) { return text(m.transcription().provider.value()); }, "Cloud" },
        { "settings.dictationProvider", QStringLiteral("Ask"),
            [](auto& m) { return text(m.transcription().dictationProvider.value()); }, "Ask" },
        { "settings.defaultLanguage", QStringLiteral("de-DE"),
            [](auto& m) { return text(m.transcription().defaultLanguage.value()); }, "de" },
        { "settings.defaultLanguage", QStringLiteral("EN"),
            [](auto& m) { return text(m.transcription().defaultLanguage.value()); }, "en" },
        { "settings.summaryLanguage", QStringLiteral("xx-YY"),
            [](auto& m) { return text(m.transcription().summaryLanguage.value()); }, "auto" },
        { "settings.summaryLanguage", QVariantList {},
            [](auto& m) { return text(m.transcription().summaryLanguage.value()); }, "auto" },
        { "settings.duckingLevel", qint64(1), [](auto& m) { return text(m.audio().duckingLevel.value()); }, "1" },
        { "settings.duckingLevel", QStringLiteral("0.5"), [](auto& m) { return text(m.audio().duckingLevel.value()); },
            "0.15" },
        { "settings.appearance.theme", QStringLiteral("dark"),
            [](auto& m) { return text(m.appearance().theme.value()); }, "System" },
        { "settings.appLanguage", QStringLiteral("DE"), [](auto& m) { return text(m.appearance().language.value()); },
            "system" },
        { "settings.dev.apiEnvironment", QStringLiteral("localhost"),
            [](auto& m) { return text(m.developer().apiEnvironment.value()); }, "Production" },
        { "settings.dev.apiEnvironment", QStringLiteral("Localhost"),
            [](auto& m) { return text(m.developer().apiEnvironment.value()); }, "Localhost" },
    };
    for (const Case& c : cases) {
        defaults().remove(QString::fromLatin1(c.key));
        defaults().setValue(QString::fromLatin1(c.key), c.stored);
        // start() runs after the value is stored, since the model has to load it. A list has no
        // string form in QVariant, so a failure message for such a row shows nothing after
        // "holding".
        EXPECT_EQ(c.read(start()), c.expected) << c.key << " holding " << c.stored.toString().toStdString();
        // Several rows use the same key, and a value left behind would also be loaded by the rows
        // for other keys.
        defaults().remove(QString::fromLatin1(c.key));
    }
}

TEST_F(SettingsTest, AssignmentRewritesTheKeyInTheSettingsType)
{
    // Both keys start with a kind their setting does not accept, so the model loads the defaults
    // and the assignments below have to replace the stored kind.
    defaults().setString(QStringLiteral("settings.meetingDetection.customApps"), QStringLiteral("Zoom"));
    defaults().setString(QStringLiteral("settings.meetingDetection.autoRecord"), QStringLiteral("true"));
    SettingsModel& m = start();
    m.meeting().customApps.set({ QStringLiteral("Zoom") });
    m.meeting().autoRecord.set(true);
    // The plain text has become a JSON array with one element.
    EXPECT_EQ(defaults().data(QStringLiteral("settings.meetingDetection.customApps")), QByteArray("[\"Zoom\"]"));
    EXPECT_EQ(defaults().boolValue(QStringLiteral("settings.meetingDetection.autoRecord")), true);

    // None removes an optional integer's key; zero is kept.
    m.meeting().expectedSpeakers.set(0);
    EXPECT_EQ(defaults().integer(QStringLiteral("settings.meeting.expectedSpeakers")), 0);
    m.meeting().expectedSpeakers.set(std::nullopt);
    EXPECT_FALSE(defaults().contains(QStringLiteral("settings.meeting.expectedSpeakers")));
    // The local diarization count has a key of its own and follows the same rule.
    m.transcription().localDiarizationExpectedSpeakers.set(4);
    m.transcription().localDiarizationExpectedSpeakers.set(std::nullopt);
    EXPECT_FALSE(defaults().contains(QStringLiteral("settings.localDiarization.expectedSpeakers")));
}

TEST_F(SettingsTest, RetiredKeysAreRemovedAtStart)
{
    // The keys are filled with a Boolean whatever they once held, because removal goes by name and
    // not by the kind of value.
    for (const QString& key : SettingsModel::retiredKeys())
        defaults().setBool(key, true);
    defaults().setString(QStringLiteral("settings.theme"), QStringLiteral("Dark"));
    // Building the model is enough to remove the keys, and no setting has to be read or assigned.
    start();
    for (const QString& key : SettingsModel::retiredKeys())
        EXPECT_FALSE(defaults().contains(key)) << key.toStdString();
    // The old appearance keys are migrated, not retired.
    EXPECT_TRUE(defaults().contains(QStringLiteral("settings.theme")));
}

TEST_F(SettingsTest, AssignmentNotifiesTheGroupAndWritesEvenWithoutChange)
{
    SettingsModel& m = start();
    // The spies are attached after start(), so signals from building the model are not counted.
    QSignalSpy meetingChanged(&m.meeting(), &SettingsGroup::changed);
    QSignalSpy audioChanged(&m.audio(), &SettingsGroup::changed);
    QSignalSpy written(&defaults(), &UserDefaults::changed);
    // True is already the default, so neither assignment changes the value. Both still notify and
    // write. If equal values were skipped, the counts would be 0 and the key would stay absent,
    // failing the last check.
    m.meeting().detectionEnabled.set(true);
    m.meeting().detectionEnabled.set(true);
    EXPECT_EQ(meetingChanged.count(), 2);
    // The signal belongs to one group, so a change in the meeting group does not reach listeners
    // of the audio group.
    EXPECT_EQ(audioChanged.count(), 0);
    EXPECT_EQ(written.count(), 2);
    EXPECT_EQ(defaults().boolValue(QStringLiteral("settings.meetingDetection.enabled")), true);
}

TEST_F(SettingsTest, ChangeStreamDeliversCurrentThenEachAssignmentBeforeItHolds)
{
    SettingsModel& m = start();
    // A reference is needed here, because the test has to assign and observe the model's own
    // setting.
    auto& setting = m.meeting().remindersEnabled;
    QList<std::pair<bool, bool>> seen; // delivered value, value held at delivery
    // Subscribing delivers the current value at once, which gives the pair true, true. The first
    // assignment of false arrives while the setting still holds true, giving false, true. The
    // second arrives although nothing changes, giving false, false. A subscriber that needs the
    // new value must use its argument and not read the setting.
    SettingSubscription subscription = setting.subscribe([&](const bool& v) { seen.append({ v, setting.value() }); });
    setting.set(false);
    setting.set(false);
    // After this call the assignment of true below is not delivered, so the list ends with three
    // pairs.
    subscription.cancel();
    setting.set(true);
    const QList<std::pair<bool, bool>> expected { { true, true }, { false, true }, { false, false } };
    EXPECT_EQ(seen, expected);
}

} // namespace
} // namespace corvane::test
