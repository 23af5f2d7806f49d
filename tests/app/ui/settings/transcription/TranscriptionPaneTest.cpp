// The Transcription pane: provider rows, live transcription, enhancement,
// speaker identification and the model rows by their tables, then the pane
// over the real on-device speech service and a fake model host.

#include "app/transcription/models/ModelHubDownloader.h"
#include "app/transcription/models/OnDeviceSpeechService.h"
#include "app/ui/settings/SettingsChoiceMenu.h"
#include "app/ui/settings/SettingsGroup.h"
#include "app/ui/settings/SettingsLabel.h"
#include "app/ui/settings/SettingsSwitch.h"
#include "app/ui/settings/WorkspaceControlButton.h"
#include "app/ui/settings/transcription/ModelProgressBadge.h"
#include "app/ui/settings/transcription/ProviderOptionRow.h"
#include "app/ui/settings/transcription/TranscriptionSettingsView.h"
#include "core/telemetry/AnalyticsService.h"
#include "tests/app/settings/SettingsFixture.h"
#include "tests/app/transcription/FakeModelHub.h"
#include "tests/support/FakeClock.h"
#include "tests/support/RunTask.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>
#include <QSlider>

namespace corvane {
namespace {

using namespace SettingsUI;
using Kind = OnDeviceModelState::Kind;
using RuntimeKind = LocalModelRuntimeBase::State::Kind;
using Provider = TranscriptionProviderType;
using ModelSet = TranscriptionPaneModel::ModelSet;
using Trailing = TranscriptionPaneModel::ModelRow::Trailing;
using Slider = TranscriptionPaneModel::Slider;

// Builds one sample state for a kind, so the tables below can list bare kinds. The failure text
// "HTTP 500" comes back in an expected status, while the 0.37 is not checked: the row table passes
// its progress text separately.
OnDeviceModelState paneState(Kind kind)
{
    switch (kind) {
    case Kind::downloading:
        return OnDeviceModelState::downloading(0.37);
    case Kind::failed:
        return OnDeviceModelState::failed(QStringLiteral("HTTP 500"));
    case Kind::notDownloaded:
        return OnDeviceModelState::notDownloaded();
    case Kind::partiallyDownloaded:
        return OnDeviceModelState::partiallyDownloaded();
    case Kind::ready:
        return OnDeviceModelState::ready();
    }
    // Reached just for a value outside the named kinds. The switch has no default, so a compiler
    // that warns about unhandled enumerators can point here when a kind is added.
    return {};
}

// Runs the full product of 5 model states, 3 stored providers and 3 rows, 45 options in all, and
// works out the expectation from the inputs instead of listing it. Selection depends on the stored
// provider alone, availability on the model state alone.
TEST(TranscriptionPaneProviders, RowsFollowTheModelStateAndTheStoredProvider)
{
    const Kind kinds[]
        = { Kind::notDownloaded, Kind::partiallyDownloaded, Kind::downloading, Kind::failed, Kind::ready };
    for (Kind kind : kinds) {
        for (Provider stored : { Provider::cloud, Provider::local, Provider::ask }) {
            for (Provider row : { Provider::cloud, Provider::local, Provider::ask }) {
                const auto option = TranscriptionPaneModel::option(row, stored, paneState(kind));
                // Anything short of ready counts as missing, a partial or running download too.
                // With local stored and the state downloading, the local row is still selected but
                // disabled and marked as needing a download; the cloud and ask rows stay enabled
                // in that same state.
                const bool localMissing = row == Provider::local && kind != Kind::ready;
                // The kind fills %1 in a first pass; the two-string arg then fills %2 and %3 in
                // one pass, so a marker inside a provider's raw value would not be replaced.
                SCOPED_TRACE(QStringLiteral("%1 %2 %3").arg(int(kind)).arg(toRaw(stored), toRaw(row)).toStdString());
                EXPECT_EQ(option.isSelected, row == stored);
                EXPECT_EQ(option.isEnabled, !localMissing);
                EXPECT_EQ(option.showsDownloadRequired, localMissing);
                // The spoken name carries the selection but not the disabled state, so a local row
                // without its models reads the same as an enabled one.
                EXPECT_EQ(option.accessibleName,
                    option.title + (row == stored ? QStringLiteral(", selected") : QStringLiteral(", not selected")));
            }
        }
    }
    EXPECT_EQ(displayName(Provider::local), QStringLiteral("Local (On-Device)"));
    EXPECT_EQ(detailText(Provider::ask), QStringLiteral("Choose for each recording"));
}

// The first four cases vary the model state under an unloaded runtime; the last five keep the
// models ready and vary the runtime. Together they show that the runtime decides icon, status and
// detail once the files are ready, while the trailing action stays Delete throughout.
TEST(TranscriptionPaneModels, RowsByModelAndRuntimeState)
{
    using Inputs = TranscriptionPaneModel::ModelRowInputs;
    // A failed runtime needs a message, so it goes through the factory; the other kinds are built
    // with an empty one. The message "decoder broke" must reach the row's detail unchanged.
    const auto runtime = [](RuntimeKind kind) {
        return kind == RuntimeKind::failed ? LocalModelRuntimeBase::State::failed(QStringLiteral("decoder broke"))
                                           : LocalModelRuntimeBase::State { kind, {} };
    };
    // One line of the table: the first three fields are the inputs, the rest what the row must
    // show. The texts are plain UTF-8 literals, some with an ellipsis character, and so are
    // converted with fromUtf8 when compared.
    const struct {
        ModelSet set;
        Kind kind;
        RuntimeKind run;
        const char* icon;
        bool secondary;
        const char* status;
        const char* detail;
        Trailing trailing;
        const char* spoken;
    } cases[] = {
        { ModelSet::transcription, Kind::notDownloaded, RuntimeKind::unloaded, "arrow.down.to.line", true,
            "Models not downloaded", "Download ~36 MB for on-device transcription", Trailing::download,
            "Download transcription models" },
        { ModelSet::transcription, Kind::partiallyDownloaded, RuntimeKind::unloaded, "arrow.down.circle", false,
            "Download incomplete", "Resume to complete ~36 MB download", Trailing::resume,
            "Resume transcription model download" },
        { ModelSet::transcription, Kind::downloading, RuntimeKind::unloaded, "arrow.down.circle.fill", false,
            "Downloading…", "This may take a few minutes", Trailing::cancel, "Cancel model download" },
        { ModelSet::transcription, Kind::failed, RuntimeKind::unloaded, "xmark.circle.fill", false,
            "Download Failed: HTTP 500", "Download ~36 MB for on-device transcription", Trailing::download,
            "Download transcription models" },
        { ModelSet::transcription, Kind::ready, RuntimeKind::unloaded, "checkmark.circle.fill", false,
            "Models downloaded", "Loaded when needed", Trailing::remove, "Delete transcription models" },
        { ModelSet::transcription, Kind::ready, RuntimeKind::loading, "hourglass", false, "Preparing models…",
            "Loaded when needed", Trailing::remove, "Delete transcription models" },
        { ModelSet::transcription, Kind::ready, RuntimeKind::ready, "checkmark.circle.fill", false, "Models loaded",
            "On-device transcription is available", Trailing::remove, "Delete transcription models" },
        { ModelSet::transcription, Kind::ready, RuntimeKind::unloading, "hourglass", false, "Unloading models…",
            "Loaded when needed", Trailing::remove, "Delete transcription models" },
        { ModelSet::transcription, Kind::ready, RuntimeKind::failed, "exclamationmark.triangle.fill", false,
            "Models could not be prepared", "decoder broke", Trailing::remove, "Delete transcription models" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(QStringLiteral("%1/%2/%3").arg(int(c.set)).arg(int(c.kind)).arg(int(c.run)).toStdString());
        Inputs inputs;
        inputs.state = paneState(c.kind);
        inputs.runtime = runtime(c.run);
        // The download flag is an input of its own, beside the state. The table keeps the two in
        // agreement; the case after the loop sets them apart.
        inputs.downloading = c.kind == Kind::downloading;
        inputs.canDelete = true;
        // Given in every case, yet no expected status or detail contains "37%": the progress text
        // must not leak into those two lines.
        inputs.progressText = QStringLiteral("37%");
        const auto row = TranscriptionPaneModel::modelRow(c.set, inputs);
        EXPECT_EQ(row.icon, QString::fromUtf8(c.icon));
        EXPECT_EQ(row.iconSecondary, c.secondary);
        EXPECT_EQ(row.status, QString::fromUtf8(c.status));
        EXPECT_EQ(row.detail, QString::fromUtf8(c.detail));
        EXPECT_EQ(row.trailing, c.trailing);
        EXPECT_EQ(row.spokenLabel, QString::fromUtf8(c.spoken));
        // With deletion allowed and both busy flags left at their defaults, every action is
        // enabled, Cancel during a download included.
        EXPECT_TRUE(row.trailingEnabled);
    }

    // The row follows the set's download test (voice activity's step too).
    Inputs absent;
    // The state says nothing is there while the flag says a download runs, and the flag wins:
    // Cancel. Going by the state, the row would offer Download in the middle of a download.
    absent.state = OnDeviceModelState::notDownloaded();
    absent.downloading = true;
    EXPECT_EQ(TranscriptionPaneModel::modelRow(ModelSet::transcription, absent).trailing, Trailing::cancel);
    // Any service task disables the download buttons; Delete follows its test.
    for (ModelSet set : { ModelSet::transcription, ModelSet::speech }) {
        // The two flags are set one at a time, the first cleared before the second is raised, so
        // each must disable the button by itself for both model sets.
        Inputs busy;
        busy.anyDownloadTask = true;
        EXPECT_FALSE(TranscriptionPaneModel::modelRow(set, busy).trailingEnabled);
        busy.anyDownloadTask = false;
        busy.paneFlag = true;
        EXPECT_FALSE(TranscriptionPaneModel::modelRow(set, busy).trailingEnabled);
        // Here no task is present, so the disabled button can come from canDelete alone.
        Inputs ready;
        ready.state = OnDeviceModelState::ready();
        ready.canDelete = false;
        EXPECT_FALSE(TranscriptionPaneModel::modelRow(set, ready).trailingEnabled);
    }
}

// German writes 0.8 as "0,8", so a text built with the default locale would fail here. The cases
// also fix the precision: two decimals for the sensitivity, one decimal and a unit for the two
// durations.
TEST(TranscriptionPaneSliders, TextsUseADecimalPointWhateverTheLocale)
{
    // A default-constructed QLocale takes the default in force at that moment, so this has to
    // stand before setDefault.
    const QLocale previous;
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    EXPECT_EQ(TranscriptionPaneModel::sliderValueText(Slider::sensitivity, 0.8), QStringLiteral("0.80"));
    EXPECT_EQ(TranscriptionPaneModel::sliderValueText(Slider::minSilence, 0.4), QStringLiteral("0.4s"));
    EXPECT_EQ(TranscriptionPaneModel::sliderValueText(Slider::minSpeech, 0.6), QStringLiteral("0.6s"));
    EXPECT_EQ(TranscriptionPaneModel::sliderAccessibleValue(Slider::minSilence, 0.4), QStringLiteral("0.4 seconds"));
    EXPECT_EQ(TranscriptionPaneModel::sliderValueText(Slider::sensitivity, 1.7), QStringLiteral("1.70"));
    // The default locale belongs to the whole process and later tests would inherit it. The checks
    // above are EXPECTs, which do not leave the function on failure, so this line is still
    // reached.
    QLocale::setDefault(previous);
}

// Event names and identified properties, in order.
class PaneEventRecorder final : public AnalyticsClient {
public:
    // Keeps a reference and owns nothing: the list has to outlive the client. The fixture declares
    // its list before the analytics service, so the list is destroyed after it.
    explicit PaneEventRecorder(QStringList& lines)
        : m_lines(lines)
    {
    }
    // Records the event name and drops the properties; the overrides below leave no trace in the
    // list. An empty list therefore means that no event was tracked, not that nothing at all was
    // reported.
    void track(const QString& eventType, const std::optional<AnalyticsProperties>&) override { m_lines << eventType; }
    void identify(const AnalyticsIdentify&) override { }
    void setUserId(const std::optional<QString>&) override { }
    void reset() override { }
    void flush() override { }

private:
    QStringList& m_lines;
};

// Puts the real pane and the real speech service over fake hosts, a fake clock and a free-space
// figure the tests can change. Events from the speech service land in events, apart from the calls
// that the settings model records in analytics. Several of the catalog and registry settings made
// here are process-wide, so the destructor puts them back.
class TranscriptionPane : public test::SettingsTest {
protected:
    TranscriptionPane()
    {
        start();
        serviceAnalytics = std::make_unique<AnalyticsService>(
            true, [this](const AnalyticsClientConfiguration&) { return std::make_unique<PaneEventRecorder>(events); });
        serviceAnalytics->setup(QStringLiteral("test-key"));
        // Unsets the variables in which a Hugging Face access token is commonly kept, so a token
        // on the machine running the tests cannot change what is requested.
        env.unset("HF_TOKEN");
        env.unset("HUGGING_FACE_HUB_TOKEN");
        env.unset("HUGGINGFACEHUB_API_TOKEN");
        // Two separate hosts are redirected: the hub through the downloader, the model host
        // through the registry. The first setting ends with the fixture's downloader; the second
        // is static and outlives it.
        downloader.setHubHost(fake.hub.baseUrl());
        SpeechModelRegistry::setModelHost(fake.host.baseUrl());
        // A folder that does not exist under the test's home, so a speech model installed on the
        // machine does not make the local provider available. Tests that want the installed one
        // call useInstalledModel() before make().
        SpeechModelCatalog::setInstalledModelFolderForTesting(home.path() + QStringLiteral("/no-installed-model"));
        // These two repositories are known to the fake with an empty file list. A transcription
        // download that also passes through them has no files to fetch there, and tests need to
        // serve just the speech files.
        for (SpeechModelRepository repository : { SpeechModelRepository::vad, SpeechModelRepository::diarization })
            fake.serve(SpeechModelCatalog::info(repository).hubPath, {});
    }
    ~TranscriptionPane() override
    {
        // The view goes first because it holds a bare pointer to the service, and both go before
        // the static settings change, so neither sees the built-in host.
        view.reset();
        speech.reset();
        SpeechModelCatalog::setInstalledModelFolderForTesting({});
        SpeechModelRegistry::setModelHost(SpeechModelRegistry::builtInModelHost());
    }

    // Builds a new pane but keeps an existing service, so a second call shows how a fresh pane
    // reads stored values. It destroys the previous pane, which leaves earlier references to it
    // dangling. A test that needs a new service resets view and then speech before calling this.
    TranscriptionSettingsView& make()
    {
        view.reset();
        // The free-space callback reads the member each time it is called, so a test can change
        // freeBytes after the service exists and the next check sees the new value.
        if (!speech)
            speech = std::make_unique<OnDeviceSpeechService>(OnDeviceSpeechService::Services { model->transcription(),
                defaults(), *serviceAnalytics, downloader, clock, [this](const QString&) { return freeBytes; }, {} });
        // The pane is given plain pointers; ownership stays with the fixture and its base.
        view = std::make_unique<TranscriptionSettingsView>(
            TranscriptionPaneModel::Services { &model->transcription(), speech.get(), &defaults() });
        view->resize(700, 1600);
        view->show();
        return *view;
    }
    // Points the catalog at the system's PocketSphinx model, so the tests using it need that
    // package on the machine. They call it before make(), ahead of the service being built.
    void useInstalledModel()
    {
        SpeechModelCatalog::setInstalledModelFolderForTesting(QStringLiteral("/usr/share/pocketsphinx/model/en-us"));
    }
    // Asks whether the widget would be visible if its window were, so the answer depends on hidden
    // widgets between it and the window and not on the window being on screen.
    static bool shown(QWidget* widget) { return widget->isVisibleTo(widget->window()); }

    // The order of declaration matters, as members are destroyed in reverse: the view before the
    // service it points to, and the service before the analytics, downloader and clock it was
    // given.
    test::EnvironmentGuard env;
    test::FakeClock clock;
    test::FakeModelHub fake;
    ModelHubDownloader downloader;
    QStringList events;
    std::unique_ptr<AnalyticsService> serviceAnalytics;
    std::unique_ptr<OnDeviceSpeechService> speech;
    std::unique_ptr<TranscriptionSettingsView> view;
    // Ample room by default, 50 GB. The tests of a refused download lower it to one byte too few
    // or to 1000 bytes.
    qint64 freeBytes = qint64(50e9);
};

TEST_F(TranscriptionPane, FirstStartShowsCloudAndTheFiveGroups)
{
    TranscriptionSettingsView& pane = make();
    // The titles are compared as one list, so a missing, extra or reordered group fails.
    QStringList titles;
    for (SettingsUI::SettingsGroup* group : pane.groups())
        titles << group->titleLabel()->text();
    EXPECT_EQ(titles,
        (QStringList { "Note Transcription Provider", "Live Transcription", "Dictation Provider", "Speaker Diarization",
            "Local Model (whisper.cpp)" }));
    // The rows stand in the order cloud, local, ask, for notes and dictation alike; the tests
    // below reach them by these indexes 0, 1 and 2.
    EXPECT_TRUE(pane.noteRows().at(0)->option().isSelected);
    EXPECT_TRUE(pane.dictationRows().at(0)->option().isSelected);
    // Local is disabled because the fixture points the installed model at a folder that does not
    // exist and nothing has been downloaded.
    EXPECT_FALSE(pane.noteRows().at(1)->isEnabled());
    EXPECT_FALSE(pane.dictationRows().at(1)->isEnabled());
    EXPECT_EQ(pane.noteRows().at(1)->content().note, QStringLiteral("(Download Required)"));
    EXPECT_EQ(pane.noteRows().at(0)->accessibleName(), QStringLiteral("Cloud, selected"));
    EXPECT_EQ(pane.noteRows().at(2)->accessibleName(), QStringLiteral("Ask Each Time, not selected"));
    // Separators stand between rows, not after the last: three rows, two separators.
    EXPECT_EQ(pane.noteSeparators().size(), 2);
    EXPECT_EQ(pane.dictationSeparators().size(), 2);
    // Off because nothing is stored yet, but open to a click because the note provider is cloud.
    EXPECT_FALSE(pane.realtimeSwitch()->isChecked());
    EXPECT_TRUE(pane.realtimeSwitch()->isEnabled());
    // Enhancement on, speaker identification on with nothing to download.
    EXPECT_TRUE(pane.noteEnhancementRow()->content().showsCheckMark);
    EXPECT_EQ(pane.noteEnhancementRow()->accessibleName(), QStringLiteral("Note LLM text enhancement, enabled"));
    EXPECT_TRUE(pane.identificationRow()->isEnabled());
    EXPECT_EQ(pane.identificationRow()->content().note, QString());
    EXPECT_TRUE(shown(pane.diarizationDetails()));
    EXPECT_EQ(pane.modelRow(ModelSet::transcription).status->text(), QStringLiteral("Models not downloaded"));
    EXPECT_EQ(pane.modelRow(ModelSet::transcription).button->accessibleName(),
        QStringLiteral("Download transcription models"));
    EXPECT_FALSE(shown(pane.progressBlock()));
    EXPECT_FALSE(shown(pane.errorRow()));
}

TEST_F(TranscriptionPane, ChoosingRunsTheChangeHandlingEvenForTheSameProvider)
{
    // Needed for the second half, which clicks the local row. The ASSERT stops the test if the row
    // is still disabled, as that click could not then be judged.
    useInstalledModel();
    TranscriptionSettingsView& pane = make();
    ASSERT_TRUE(pane.noteRows().at(1)->isEnabled());
    // Drops whatever was recorded while the pane was built, so the exact comparison sees the click
    // alone.
    analytics.calls.clear();
    pane.noteRows().at(0)->click();
    // Cloud was already chosen, yet the click still reports the change and then identifies the
    // user, in that order. A guard that skips equal values would leave this list empty.
    EXPECT_EQ(analytics.calls,
        (QStringList {
            "Settings - Transcription Provider Changed Cloud->Cloud", "identify transcription_provider=Cloud" }));

    // Japanese is not offered on the device: choosing local resets it to auto.
    model->transcription().defaultLanguage.set(SpeechLanguage::japanese);
    // Setting the language may have been recorded as well. The check below asks that the list
    // contains the provider event and not that it equals it, so calls from the language reset do
    // not matter.
    analytics.calls.clear();
    pane.noteRows().at(1)->click();
    EXPECT_EQ(model->transcription().provider.value(), Provider::local);
    EXPECT_EQ(model->transcription().defaultLanguage.value(), SpeechLanguage::automatic);
    EXPECT_TRUE(analytics.calls.contains("Settings - Transcription Provider Changed Cloud->Local"));
    // The stored form is the provider's raw value "Local", not the display name "Local
    // (On-Device)". Changing it would lose the choice of existing profiles.
    EXPECT_EQ(defaults().string(QStringLiteral("settings.transcriptionProvider")), QStringLiteral("Local"));
}

TEST_F(TranscriptionPane, LiveSwitchAndNoteEnhancementFollowTheNoteProvider)
{
    TranscriptionSettingsView& pane = make();
    // The switch starts off, so one click turns it on and must write true under its key.
    pane.realtimeSwitch()->click();
    EXPECT_EQ(defaults().boolValue(TranscriptionPaneModel::realtimeKey), true);
    // Enhancement starts on; it is turned off here so the provider changes below can show that
    // hiding the row leaves the value alone.
    pane.noteEnhancementRow()->click();
    EXPECT_FALSE(model->transcription().noteEnhancement.value());

    // Asking each time disables the live switch and hides the enhancement row, but both stored
    // values survive: still checked, still off.
    pane.noteRows().at(2)->click();
    EXPECT_FALSE(pane.realtimeSwitch()->isEnabled());
    EXPECT_TRUE(pane.realtimeSwitch()->isChecked());
    EXPECT_FALSE(shown(pane.noteEnhancementRow()));
    EXPECT_FALSE(model->transcription().noteEnhancement.value());
    // Set on the model, since the local row is disabled without downloaded models. The pane has to
    // follow a change it did not start: enhancement is shown again, while the live switch stays
    // disabled because it needs cloud.
    model->transcription().provider.set(Provider::local);
    EXPECT_FALSE(pane.realtimeSwitch()->isEnabled());
    EXPECT_TRUE(shown(pane.noteEnhancementRow()));
    // Back on cloud the switch is enabled and still on, without another click, because disabling
    // it did not write to the key.
    pane.noteRows().at(0)->click();
    EXPECT_TRUE(pane.realtimeSwitch()->isEnabled());
    EXPECT_TRUE(pane.realtimeSwitch()->isChecked());

    // Written elsewhere: the switch follows the key.
    defaults().setBool(TranscriptionPaneModel::realtimeKey, false);
    EXPECT_FALSE(pane.realtimeSwitch()->isChecked());

    // The dictation row always flips, whatever the provider; a pane made
    // afresh reads the stored value.
    TranscriptionSettingsView* current = &pane;
    // The value starts true, so the first click gives false and the second, on a fresh pane, gives
    // true. Had the new pane not read the stored false, its click could not be relied on to flip
    // back.
    for (bool expected : { false, true }) {
        current->dictationEnhancementRow()->click();
        EXPECT_EQ(model->transcription().dictationLLMEnhancement.value(), expected);
        EXPECT_EQ(defaults().boolValue(QStringLiteral("settings.dictationLLMEnhancement")), expected);
        current = &make();
    }
}

// Speaker identification is our own clustering: on from the start, with no
// download and no word of models.
TEST_F(TranscriptionPane, SpeakerIdentificationIsOnWithoutADownload)
{
    TranscriptionSettingsView& pane = make();
    ASSERT_TRUE(pane.identificationRow()->isEnabled());
    EXPECT_TRUE(pane.identificationRow()->content().showsCheckMark);
    EXPECT_TRUE(pane.identificationRow()->content().note.isEmpty());
    EXPECT_FALSE(pane.identificationRow()->content().titleDimmed);
    EXPECT_TRUE(shown(pane.diarizationDetails()));
    for (const SettingsUI::SettingsLabel* label : pane.findChildren<SettingsUI::SettingsLabel*>()) {
        // Just the text a user can see counts; labels that are present but hidden are passed over.
        // The cast is needed because shown() takes a non-const widget.
        if (!shown(const_cast<SettingsUI::SettingsLabel*>(label)))
            continue;
        EXPECT_FALSE(label->text().contains(QStringLiteral("Speaker model"))) << label->text().toStdString();
        EXPECT_FALSE(label->text().contains(QStringLiteral("~100 MB"))) << label->text().toStdString();
    }
    // The values of a profile with nothing stored. Later steps change them, so these checks have
    // to come first.
    EXPECT_EQ(pane.expectedSpeakersMenu()->text(), QStringLiteral("Auto"));
    EXPECT_EQ(pane.sliderValueLabel(Slider::sensitivity)->text(), QStringLiteral("0.80"));
    EXPECT_EQ(pane.sliderValueLabel(Slider::minSilence)->text(), QStringLiteral("0.4s"));
    EXPECT_EQ(pane.sliderValueLabel(Slider::minSpeech)->text(), QStringLiteral("0.6s"));

    pane.expectedSpeakersMenu()->choose(QVariant(qint64(3)));
    EXPECT_EQ(defaults().integer(QStringLiteral("settings.localDiarization.expectedSpeakers")), 3);
    EXPECT_EQ(pane.expectedSpeakersMenu()->accessibleDescription(), QStringLiteral("3 speakers"));
    // Choosing 0 removes the key instead of storing 0, so a profile set back this way is the same
    // as one that had no count stored.
    pane.expectedSpeakersMenu()->choose(QVariant(qint64(0)));
    EXPECT_FALSE(defaults().contains(QStringLiteral("settings.localDiarization.expectedSpeakers")));
    // Set on the model and not through the menu: the button follows, with the bare number as its
    // text and the unit in the spoken description.
    model->transcription().localDiarizationExpectedSpeakers.set(12);
    EXPECT_EQ(pane.expectedSpeakersMenu()->text(), QStringLiteral("12"));
    EXPECT_EQ(pane.expectedSpeakersMenu()->accessibleDescription(), QStringLiteral("12 speakers"));

    // A stored value outside the range is shown and kept until the slider moves.
    model->transcription().localDiarizationMinSilenceGap.set(3.5);
    EXPECT_EQ(pane.sliderValueLabel(Slider::minSilence)->text(), QStringLiteral("3.5s"));
    EXPECT_DOUBLE_EQ(model->transcription().localDiarizationMinSilenceGap.value(), 3.5);
    // The slider counts whole steps, and step 2 stands for 0.40. The model value and the label
    // change at once; the stored value comes later.
    pane.slider(Slider::sensitivity)->setValue(2);
    EXPECT_DOUBLE_EQ(model->transcription().localDiarizationClusteringThreshold.value(), 0.4);
    EXPECT_EQ(pane.sliderValueLabel(Slider::sensitivity)->text(), QStringLiteral("0.40"));
    // The file follows within the write delay.
    ASSERT_TRUE(test::waitUntil([&] { return !pane.model().hasPendingSliderWrite(); }, 2000));
    EXPECT_DOUBLE_EQ(
        defaults().doubleValue(QStringLiteral("settings.localDiarization.clusteringThreshold")).value_or(0), 0.4);

    // Turning identification off hides its details and leaves the row itself in place to turn it
    // on again.
    pane.identificationRow()->click();
    EXPECT_FALSE(model->transcription().localDiarizationEnabled.value());
    EXPECT_FALSE(shown(pane.diarizationDetails()));
}

TEST_F(TranscriptionPane, DownloadToReadyThenDeleteAgainstTheRealService)
{
    // The fixture serves the other two repositories empty, so this is the one with files to fetch.
    // It has to be served before the click that starts the download.
    fake.serve(
        SpeechModelCatalog::info(SpeechModelRepository::asr).hubPath, test::FakeModelHub::installedSpeechModel());
    TranscriptionSettingsView& pane = make();
    pane.modelRow(ModelSet::transcription).button->click();
    // Checked without waiting: the click itself must put the pane into its downloading state, or a
    // second click could slip in before the first request is answered.
    EXPECT_TRUE(pane.model().isDownloading());
    EXPECT_FALSE(pane.modelRow(ModelSet::speech).button->isEnabled()) << "a service task is present";
    // The limit is in milliseconds and is a ceiling, not a pause: the wait ends as soon as the
    // condition holds.
    ASSERT_TRUE(test::waitUntil([&] { return !pane.model().isDownloading(); }, 30000));
    EXPECT_FALSE(pane.model().downloadError());
    EXPECT_EQ(pane.modelRow(ModelSet::transcription).status->text(), QStringLiteral("Models downloaded"));
    EXPECT_EQ(pane.modelRow(ModelSet::transcription).button->text(), QStringLiteral("Delete"));
    // The finished download makes the local provider available in the same pane, without building
    // a new one.
    EXPECT_TRUE(pane.noteRows().at(1)->isEnabled());

    // Deleting the transcription models keeps speaker identification.
    pane.modelRow(ModelSet::transcription).button->click();
    ASSERT_TRUE(test::waitUntil([&] { return speech->asrModelState().kind == Kind::notDownloaded; }, 30000));
    EXPECT_TRUE(model->transcription().localDiarizationEnabled.value());
    EXPECT_EQ(speech->diarizationModelState().kind, Kind::ready);
    EXPECT_FALSE(shown(pane.errorRow()));
}

TEST_F(TranscriptionPane, CancelFailureAndBusyReachTheErrorRow)
{
    // Sends the file in pieces of 64 KB with 5 ms between them, so the download lasts long enough
    // to be cancelled. A file of 1 MB makes 16 pieces, about 80 ms; the last piece may be shorter,
    // since mid() stops at the end of the data.
    fake.serve(SpeechModelCatalog::info(SpeechModelRepository::asr).hubPath, test::FakeModelHub::installedSpeechModel(),
        [](const test::HubFile& file) {
            test::FakeHttpServer::Response response = test::fileAnswer({});
            for (qsizetype at = 0; at < file.body.size(); at += 64 * 1024)
                response.chunks.push_back(file.body.mid(at, 64 * 1024));
            response.chunkDelayMs = 5;
            return response;
        });
    TranscriptionSettingsView& pane = make();
    pane.modelRow(ModelSet::transcription).button->click();
    // The progress block appears some time after the click. Waiting for it ensures that the click
    // on Cancel below meets a download that is under way.
    ASSERT_TRUE(test::waitUntil([&] { return shown(pane.progressBlock()); }, 30000));
    EXPECT_EQ(pane.progressBadge()->badge().name, QStringLiteral("ASR"));
    EXPECT_EQ(pane.progressBadge()->badge().size, QStringLiteral("~36 MB"));
    ASSERT_EQ(pane.modelRow(ModelSet::transcription).button->text(), QStringLiteral("Cancel"));
    pane.modelRow(ModelSet::transcription).button->click();
    // Cancelling ends the pane's downloading state at once, but the message arrives when the task
    // has wound down, hence the wait for the error row.
    EXPECT_FALSE(pane.model().isDownloading());
    ASSERT_TRUE(test::waitUntil([&] { return shown(pane.errorRow()); }, 30000));
    EXPECT_FALSE(pane.errorText()->text().isEmpty());
    // Dismissing must hide the row, and it also gives the next step a clean start: an error row
    // seen after it can come just from the new failure.
    pane.dismissErrorButton()->click();
    EXPECT_FALSE(shown(pane.errorRow()));

    // A 500 from the model host.
    fake.serve(SpeechModelCatalog::info(SpeechModelRepository::asr).hubPath, test::FakeModelHub::installedSpeechModel(),
        [](const test::HubFile&) { return test::FakeHttpServer::Response::text(500, "broken"); });
    // The pane no longer counts as downloading, yet the cancelled task may still be present in the
    // service, and the button stays disabled while one is. Clicking earlier could do nothing.
    ASSERT_TRUE(test::waitUntil([&] { return pane.modelRow(ModelSet::transcription).button->isEnabled(); }, 30000));
    pane.modelRow(ModelSet::transcription).button->click();
    ASSERT_TRUE(test::waitUntil([&] { return !pane.model().isDownloading(); }, 30000));
    EXPECT_TRUE(shown(pane.errorRow()));
    EXPECT_TRUE(pane.errorText()->text().contains(QStringLiteral("HTTP error 500")))
        << pane.errorText()->text().toStdString();

    // The speech runtime is held for a deletion: busy.
    speech->asrRuntime().suspend();
    // Started on the pane's model and not by the button, so the step does not depend on whether
    // the button is enabled while the runtime is suspended.
    pane.model().download(ModelSet::transcription);
    ASSERT_TRUE(test::waitUntil([&] { return !pane.model().isDownloading(); }, 30000));
    EXPECT_EQ(pane.model().downloadError(), LocalModelRuntimeError::busy().description());
    // Matches the suspend above, so the service is torn down with its runtime no longer held.
    speech->asrRuntime().resume();
}

TEST_F(TranscriptionPane, ATaskOutlivesThePane)
{
    useInstalledModel();
    make();
    // A download asked for with the model already installed still creates a task, which the next
    // line insists on: without one, dropping the pane would prove nothing.
    view->model().download(ModelSet::transcription);
    ASSERT_TRUE(speech->hasCurrentDownloadTask());
    // Destroys the pane and its model while the task runs. The service owns the task, so it must
    // go on and finish without them.
    view.reset();
    ASSERT_TRUE(test::waitUntil([&] { return !speech->hasCurrentDownloadTask(); }, 30000));
    // Lets callbacks queued by the finished task run now. One that still pointed at the destroyed
    // pane would show itself here; there is nothing else to compare.
    QCoreApplication::processEvents();
}

// The speech model's row over the real service: its name and size, a
// download's progress and cancel, a failed download's message, and delete.
TEST_F(TranscriptionPane, TheSpeechModelRowDownloadsCancelsAndDeletes)
{
    // The name has to be set before info() is called on the next line, as that returns the entry
    // of the model in force.
    SpeechModelCatalog::setWhisperModelForTesting(QStringLiteral("whisper-tiny"));
    const SpeechModelRepositoryInfo& whisper = SpeechModelCatalog::info(SpeechModelRepository::whisper);
    // The names are the required ones but the contents are not: 256 KB of one repeated byte. That
    // is enough to show progress and Cancel, and later it is just what makes the check of the
    // files fail.
    QList<test::HubFile> files;
    for (const RequiredModel& required : whisper.requiredModels)
        files.append({ required.name, QByteArray(256 * 1024, 'x') });
    // The hub itself serves the files of this repository.
    const auto serve = [&](std::function<test::FakeHttpServer::Response(const test::HubFile&)> respond) {
        fake.serve(whisper.hubPath, files);
        for (const test::HubFile& file : files) {
            const test::FakeHttpServer::Response response = respond(file);
            fake.hub.on("GET", test::FakeModelHub::filePath(whisper.hubPath, file.path),
                [response](const test::FakeHttpServer::Request&) { return response; });
        }
    };
    // Sixteen pieces of 16 KB for each 256 KB file, 20 ms apart, make about 320 ms a file: time
    // for the row to show Cancel and for the test to click it.
    serve([](const test::HubFile& file) {
        test::FakeHttpServer::Response response = test::fileAnswer({});
        for (qsizetype at = 0; at < file.body.size(); at += 16 * 1024)
            response.chunks.push_back(file.body.mid(at, 16 * 1024));
        response.chunkDelayMs = 20;
        return response;
    });
    TranscriptionSettingsView& pane = make();
    // Holds on to the row for the whole test, so the pane has to update these widgets in place
    // through download, cancel, failure and delete.
    const auto& row = pane.modelRow(ModelSet::speech);
    EXPECT_EQ(row.status->text(), QStringLiteral("Speech model not downloaded"));
    EXPECT_TRUE(row.detail->text().contains(QStringLiteral("Whisper tiny (openai/whisper-tiny)")))
        << row.detail->text().toStdString();
    // The size is said once, beside the speed and languages.
    EXPECT_EQ(row.detail->text().count(QStringLiteral("~152 MB")), 1) << row.detail->text().toStdString();
    EXPECT_TRUE(row.detail->text().contains(QStringLiteral("Download Whisper tiny (openai/whisper-tiny) for ")))
        << row.detail->text().toStdString();

    row.button->click();
    ASSERT_TRUE(test::waitUntil([&] { return row.button->text() == QStringLiteral("Cancel"); }, 30000));
    EXPECT_TRUE(row.status->text().startsWith(QStringLiteral("Downloading"))) << row.status->text().toStdString();
    row.button->click();
    // Waits on the service and not on the button, so the next checks see the row after the task is
    // gone. A cancel must not count as a failure, which separates it from the mismatch tested
    // next.
    ASSERT_TRUE(test::waitUntil([&] { return !speech->hasCurrentWhisperDownloadTask(); }, 30000));
    // Offered again: its empty folder was made, so as the other models it resumes.
    EXPECT_EQ(row.button->text(), QStringLiteral("Resume"));
    EXPECT_NE(speech->whisperModelState().kind, Kind::failed);

    // Bytes that are not the pinned files: a clear failure, nothing in place.
    serve([](const test::HubFile& file) { return test::fileAnswer(file.body); });
    // The button can still be disabled just after a task; clicking then would start nothing, and
    // the wait for the failed state would run out.
    ASSERT_TRUE(test::waitUntil([&] { return row.button->isEnabled(); }, 30000));
    row.button->click();
    ASSERT_TRUE(test::waitUntil([&] { return speech->whisperModelState().kind == Kind::failed; }, 30000));
    EXPECT_NE(row.status->text(), QStringLiteral("Speech model not downloaded"));
    // After a failed check the row offers Download and not Resume, unlike after a cancel.
    EXPECT_EQ(row.button->text(), QStringLiteral("Download"));
    const QString folder = speech->repositoryFolder(SpeechModelRepository::whisper);
    // Looks for each file under its final name, the place where the service would take it for a
    // usable model.
    for (const RequiredModel& required : whisper.requiredModels)
        EXPECT_FALSE(QFileInfo::exists(folder + u'/' + required.name));

    // Files in place with their pinned sizes, recorded as checked: ready,
    // and delete removes them.
    ASSERT_TRUE(QDir().mkpath(folder));
    for (const RequiredModel& required : whisper.requiredModels) {
        QFile file(folder + u'/' + required.name);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // Resizing gives a file its exact expected size without writing any content. The recorded
        // hash then stands in for hashing, so a ready state here rests on size and record, not on
        // the bytes.
        ASSERT_TRUE(file.resize(required.files.front().size));
        file.close();
        ASSERT_TRUE(SpeechModelCatalog::recordVerified(folder, required.name, required.files.front().sha256));
    }
    // The files were put there behind the service's back, so it has to be told to look again; the
    // row follows from that.
    speech->refreshModelStates();
    ASSERT_TRUE(test::waitUntil([&] { return row.button->text() == QStringLiteral("Delete"); }, 30000));
    EXPECT_EQ(row.status->text(), QStringLiteral("Speech model downloaded"));
    row.button->click();
    // The folder disappears first and the row may follow a little later, so the two are waited for
    // one after the other.
    ASSERT_TRUE(test::waitUntil([&] { return !QFileInfo::exists(folder); }, 30000));
    ASSERT_TRUE(test::waitUntil([&] { return row.button->text() == QStringLiteral("Download"); }, 30000));
    SpeechModelCatalog::setWhisperModelForTesting({});
}

// Too little room for the speech model and the file made from it: the row
// says why and offers the download again, and nothing was asked of the hub.
TEST_F(TranscriptionPane, ARefusedSpeechModelDownloadShowsItsReasonAndOffersItAgain)
{
    SpeechModelCatalog::setWhisperModelForTesting(QStringLiteral("whisper-tiny"));
    const qint64 required = OnDeviceSpeechService::requiredFreeSpace(SpeechModelRepository::whisper);
    // One byte too few, the closest case that must still be refused. The figure comes from the
    // service itself, so the test holds when the model's size changes.
    freeBytes = required - 1;
    TranscriptionSettingsView& pane = make();
    const auto& row = pane.modelRow(ModelSet::speech);
    row.button->click();
    ASSERT_TRUE(test::waitUntil([&] { return speech->whisperModelState().kind == Kind::failed; }, 30000));
    ASSERT_TRUE(test::waitUntil([&] { return row.button->isEnabled(); }, 30000));
    // Both figures are bytes divided by 1000000 with the rest dropped. If 400500000 bytes were
    // required, one byte less would read "Available: 400MB, required: 400MB": the two numbers can
    // look equal although the download is refused.
    EXPECT_EQ(row.status->text(),
        QStringLiteral("Download Failed: Not enough disk space. Available: %1MB, required: %2MB. Free up space and "
                       "try again.")
            .arg((required - 1) / 1000000)
            .arg(required / 1000000));
    EXPECT_EQ(row.button->text(), QStringLiteral("Download"));
    // Reads the row from the model again and compares it with the label, so the reason is shown to
    // be part of the model's row and not something the view added.
    const TranscriptionPaneModel::ModelRow modelRow = pane.model().modelRow(ModelSet::speech);
    EXPECT_EQ(modelRow.status, row.status->text());
    EXPECT_EQ(modelRow.trailing, Trailing::download);
    EXPECT_TRUE(modelRow.trailingEnabled);
    // The space check has to come before the first request, even the one for the file list. No
    // analytics event may be sent either, as no download began.
    EXPECT_EQ(fake.hub.requestCount(), 0u);
    EXPECT_TRUE(events.isEmpty()) << qPrintable(events.join(u','));

    // With the room it needs the next try passes the check and asks the hub
    // (which has no such model here).
    freeBytes = required;
    row.button->click();
    // Both conditions are needed. Before the request goes out there may be no task yet, so waiting
    // for its absence alone could end too early.
    ASSERT_TRUE(test::waitUntil(
        [&] { return fake.hub.requestCount() > 0 && !speech->hasCurrentWhisperDownloadTask(); }, 30000));
    ASSERT_TRUE(test::waitUntil([&] { return row.button->isEnabled(); }, 30000));
    // The download fails again, but for another reason, which shows that the old message was
    // replaced and not kept.
    EXPECT_FALSE(row.status->text().contains(QStringLiteral("disk space"))) << row.status->text().toStdString();
    EXPECT_TRUE(row.status->text().startsWith(QStringLiteral("Download Failed: "))) << row.status->text().toStdString();
    SpeechModelCatalog::setWhisperModelForTesting({});
}

// The whisper models on offer, each in its row: its name, size, speed and
// languages; the one used is marked. Downloading another chooses it; the
// download runs through the real downloader against the hub (small pinned
// files standing in for whisper-base), shows its progress and Cancel in that
// row, and ends on Delete. Meanwhile the other rows offer nothing that would
// start a second download. A model chosen while another is in place keeps
// that one in use until its own is downloaded; deleting it removes its folder.
TEST_F(TranscriptionPane, EachSpeechModelHasItsRowDownloadChoiceAndDelete)
{
    const QList<test::HubFile> files { { "config.json", "{\"d_model\":4}" },
        { "model.safetensors", QByteArray(200 * 1024, 'w') } };
    // A copy of the real entry with just its file list replaced, so its title, path and revision
    // stay as the catalog has them.
    SpeechModelRepositoryInfo base = *SpeechModelCatalog::whisperInfo(QStringLiteral("whisper-base"));
    base.requiredModels.clear();
    // Records the true size and SHA-256 of the small files, so the downloader's check passes on
    // them and the row can reach Delete.
    for (const test::HubFile& file : files)
        base.requiredModels.append(
            { file.path, { { file.path, file.body.size(), test::FakeModelHub::sha256(file.body).toLatin1() } } });
    // Set before make(), so the pane and the service are built with the small files in the
    // catalog.
    SpeechModelCatalog::setWhisperRepositoryForTesting(base);
    // Runs on every way out of the test, a failed ASSERT included. Both settings are static and
    // would otherwise carry over into the next test.
    const auto restore = qScopeGuard([] {
        SpeechModelCatalog::setWhisperRepositoryForTesting(std::nullopt);
        SpeechModelCatalog::setChosenWhisperModel({});
    });
    fake.serve(base.hubPath, files,
        [](const test::HubFile& file) {
            test::FakeHttpServer::Response response = test::fileAnswer({});
            // The 200 KB file goes out as 25 pieces of 8 KB, 20 ms apart, about half a second in
            // which Cancel and the locked neighbour rows can be seen. The 13 bytes of config.json
            // fit in one piece.
            for (qsizetype at = 0; at < file.body.size(); at += 8 * 1024)
                response.chunks.push_back(file.body.mid(at, 8 * 1024));
            response.chunkDelayMs = 20;
            return response;
        },
        base.revision, true);

    TranscriptionSettingsView& pane = make();
    // Asked of the catalog and not written out, so the loop below stays right if the default
    // changes.
    const QString chosen = SpeechModelCatalog::defaultWhisperModelName();
    struct Expected {
        const char* name;
        const char* title;
        const char* words; // in its detail
    };
    // The size of whisper-base reads "~0 MB" because it is added up from the replaced file list:
    // 13 + 204800 bytes, about 0.2 MB. The others show the sizes of their catalog entries.
    const Expected expected[] = {
        { "whisper-tiny", "Whisper tiny", "~152 MB · fastest · multilingual" },
        { "whisper-base", "Whisper base", "~0 MB · fast · multilingual" },
        { "whisper-base.en", "Whisper base.en", "~291 MB · fast · English only" },
        { "whisper-small", "Whisper small", "~968 MB · slow · multilingual" },
    };
    for (const Expected& e : expected) {
        const auto* row = pane.speechModelRow(QLatin1String(e.name));
        ASSERT_NE(row, nullptr) << e.name;
        EXPECT_EQ(row->title->text(), QLatin1String(e.title));
        EXPECT_TRUE(row->detail->text().contains(QString::fromUtf8(e.words))) << row->detail->text().toStdString();
        EXPECT_EQ(row->button->text(), QStringLiteral("Download")) << e.name;
        // The choose button is disabled in just the row of the model already chosen, whether or
        // not that model has been downloaded.
        EXPECT_EQ(row->choose->isEnabled(), chosen != QLatin1String(e.name)) << e.name;
    }

    // These rows are kept through download, choice and delete, so the pane must not rebuild them
    // when a model's state changes.
    const auto* baseRow = pane.speechModelRow(QStringLiteral("whisper-base"));
    const auto* tinyRow = pane.speechModelRow(QStringLiteral("whisper-tiny"));
    baseRow->button->click();
    ASSERT_TRUE(test::waitUntil([&] { return baseRow->button->text() == QStringLiteral("Cancel"); }, 30000));
    // A click on Download alone stored the choice; the choose button was not touched.
    EXPECT_EQ(model->transcription().localSpeechModel.value(), QStringLiteral("whisper-base"));
    EXPECT_TRUE(baseRow->status->text().startsWith(QStringLiteral("Downloading"))) << baseRow->status->text().toStdString();
    // Downloads are taken one at a time, and the choice is locked meanwhile as well.
    EXPECT_FALSE(tinyRow->button->isEnabled());
    EXPECT_FALSE(tinyRow->choose->isEnabled());
    ASSERT_TRUE(test::waitUntil([&] { return baseRow->button->text() == QStringLiteral("Delete"); }, 30000));
    EXPECT_EQ(baseRow->status->text(), QStringLiteral("Speech model downloaded"));
    // "In Use" needs a model that is both chosen and in place. Chosen without being downloaded
    // reads "Chosen", as the step with tiny shows.
    EXPECT_EQ(baseRow->choose->text(), QStringLiteral("In Use"));
    EXPECT_EQ(speech->whisperModelInUse(), QStringLiteral("whisper-base"));
    // The download's task ends just after its row shows the model: the other
    // rows offer their choices again then.
    ASSERT_TRUE(test::waitUntil([&] { return tinyRow->button->isEnabled() && tinyRow->choose->isEnabled(); }, 5000));

    // Tiny chosen but not downloaded: base stays in use meanwhile.
    tinyRow->choose->click();
    EXPECT_EQ(model->transcription().localSpeechModel.value(), QStringLiteral("whisper-tiny"));
    EXPECT_EQ(tinyRow->choose->text(), QStringLiteral("Chosen"));
    EXPECT_EQ(speech->whisperModelInUse(), QStringLiteral("whisper-base"));
    EXPECT_TRUE(baseRow->detail->text().contains(QStringLiteral("Used until the chosen model is downloaded")))
        << baseRow->detail->text().toStdString();
    // The whisper folders lie beside the service's models directory, not inside it: for a
    // directory a/models, dir() gives a, and the model is at a/whisper-base.
    const QString baseFolder = QFileInfo(speech->modelsDirectory()).dir().filePath(QStringLiteral("whisper-base"));
    ASSERT_TRUE(QFileInfo::exists(baseFolder));
    // The model in use can be deleted although another one is chosen.
    baseRow->button->click();
    ASSERT_TRUE(test::waitUntil([&] { return !QFileInfo::exists(baseFolder); }, 30000));
    ASSERT_TRUE(test::waitUntil([&] { return baseRow->button->text() == QStringLiteral("Download"); }, 30000));
    // Tiny is chosen but was not downloaded, and base is gone, so no model is left to use and the
    // name is empty.
    EXPECT_EQ(speech->whisperModelInUse(), QString());
}

// Too little room for whisper-small: its own row says why and offers the
// download again; the hub was not asked.
TEST_F(TranscriptionPane, ARefusedDownloadIsShownInItsModelsRow)
{
    // Starting a download also chooses the model, and that choice is static, so it is cleared
    // however the test ends.
    const auto restore = qScopeGuard([] { SpeechModelCatalog::setChosenWhisperModel({}); });
    // A thousand bytes is far below the 968 MB the row names, so the exact requirement does not
    // matter here; the limit itself is tested above.
    freeBytes = 1000;
    TranscriptionSettingsView& pane = make();
    const auto* small = pane.speechModelRow(QStringLiteral("whisper-small"));
    ASSERT_NE(small, nullptr);
    // Small need not be the chosen model at this point, so the failure has to be kept for the
    // model whose button was clicked.
    small->button->click();
    ASSERT_TRUE(test::waitUntil(
        [&] { return small->status->text().startsWith(QStringLiteral("Download Failed: Not enough disk space")); },
        30000))
        << small->status->text().toStdString();
    ASSERT_TRUE(test::waitUntil([&] { return small->button->isEnabled(); }, 30000));
    EXPECT_EQ(small->button->text(), QStringLiteral("Download"));
    EXPECT_EQ(fake.hub.requestCount(), 0u);
    // The reason must stay in one row: a failure kept for the speech models as a group would show
    // up in these three as well.
    for (const char* other : { "whisper-tiny", "whisper-base", "whisper-base.en" })
        EXPECT_FALSE(pane.speechModelRow(QLatin1String(other))->status->text().startsWith(u"Download Failed"))
            << other;
}

// A profile from before the choice (whisper-tiny in place, nothing stored)
// keeps tiny; a new profile gets the default; a stored choice stands.
TEST_F(TranscriptionPane, AnEarlierProfileKeepsItsModelANewOneGetsTheDefault)
{
    const auto restore = qScopeGuard([] { SpeechModelCatalog::setChosenWhisperModel({}); });
    // Runs three rounds, each with a new service and a new pane. make() keeps a service that
    // exists, so both are dropped between rounds, the view first.
    make();
    EXPECT_EQ(SpeechModelCatalog::whisperModelName(), SpeechModelCatalog::defaultWhisperModelName());
    // Taken from the service while it still exists; the folder itself is made once the service is
    // gone, before the next one looks for it.
    const QString tiny = QFileInfo(speech->modelsDirectory()).dir().filePath(QStringLiteral("whisper-tiny"));
    view.reset();
    speech.reset();
    // An empty folder is enough to count as an earlier profile: the test puts no model files in
    // it.
    ASSERT_TRUE(QDir().mkpath(tiny));
    make();
    EXPECT_EQ(SpeechModelCatalog::whisperModelName(), QStringLiteral("whisper-tiny"));
    view.reset();
    speech.reset();
    // The tiny folder is still there from the round before, so this shows that a stored choice
    // wins over a model found on disk.
    model->transcription().localSpeechModel.set(QStringLiteral("whisper-base.en"));
    make();
    EXPECT_EQ(SpeechModelCatalog::whisperModelName(), QStringLiteral("whisper-base.en"));
}

} // namespace
} // namespace corvane
