/*
 * Draws the recording strip, the language picker and the trim sheet for a seeded note and saves
 * each as a light and a dark PNG. The recordings, the models, the bar and the section are built
 * once and shared by both themes, while the widgets and the trim sheet are built anew in each
 * pass. Fake players and a computed waveform take the place of real audio, so no sound device or
 * audio file is needed. A second fixture, nested in the first, lends its settings and language
 * catalogue.
 */
#include "app/look/WorkspaceStyle.h"
#include "app/models/RecordingModel.h"
#include "app/ui/note/NoteRecordingSection.h"
#include "app/ui/note/NoteRecordingSectionWidget.h"
#include "app/ui/note/RecordingChip.h"
#include "app/ui/note/RecordingChipView.h"
#include "app/ui/note/RecordingWidgetBar.h"
#include "app/ui/note/RecordingWidgetView.h"
#include "app/ui/note/TranscriptionLanguagePicker.h"
#include "app/ui/note/TrimRecordingDialog.h"
#include "app/ui/note/TrimRecordingSheet.h"
#include "core/util/UuidString.h"
#include "tests/app/audio/FakeMediaPlayer.h"
#include "tests/app/settings/SettingsFixture.h"
#include "tests/core/model/ModelFixture.h"
#include "tests/support/RunTask.h"

#include <QDir>
#include <QLineEdit>
#include <QPainter>

#include <cmath>

namespace corvane::test {
namespace {

// The note's recording strip while it records, chips in their main states,
// the language picker and the trim sheet, drawn light and dark into PNGs
// for review (CORVANE_GALLERY_DIR, else a folder in the temporary folder).
class RecordingGallery : public ModelFixture {
protected:
    RecordingGallery()
    {
        settings.start();
        // The settings fixture has a home of its own: recordings stay in ours.
        NoteRecording::storageBaseURLProvider
            = [this] { return std::optional<QUrl>(QUrl::fromLocalFile(documents())); };
        note = makeNote(QStringLiteral("Quarterly planning"));
    }

    std::shared_ptr<NoteRecording> recording(double seconds, qint64 order, const std::optional<QString>& text,
        TranscriptionStatus status, bool withFile = true)
    {
        // Orders 0 to 3 give offsets of 0, 3600, 7200 and 10800, so no two recordings share a
        // time. The explicit sort order follows the same sequence.
        auto r = addRecording(note, 3600 * order, text, status, seconds);
        r->setSortOrder(order);
        if (withFile) {
            const QString relative = QStringLiteral("recordings/%1.m4a").arg(uuidString(r->id()));
            writeFile(documents() + QLatin1Char('/') + relative, "audio");
            r->setLocalFilePath(relative);
        }
        return r;
    }

    // Borrows a test fixture as a plain member. googletest's base class leaves TestBody pure
    // virtual, so it needs an empty body here before an object can be made, and the using lines
    // open the inherited members to the gallery.
    struct Settings : SettingsTest {
        void TestBody() override { }
        using SettingsTest::catalog;
        using SettingsTest::model;
        using SettingsTest::start;
    } settings;
    std::shared_ptr<Note> note;
    FakeMediaPlayers players;
};

TEST_F(RecordingGallery, RendersTheStripPickerAndTrimSheetForReview)
{
    const QString folder = qEnvironmentVariable("CORVANE_GALLERY_DIR", QDir::temp().filePath("corvane-gallery"));
    QDir().mkpath(folder);
    recording(754, 0, QStringLiteral("Welcome everyone"), TranscriptionStatus::completed);
    recording(1925, 1, QStringLiteral("Roadmap"), TranscriptionStatus::transcribing)->setIsLocallyTrimmed(true);
    auto failed = recording(38, 2, QStringLiteral("x"), TranscriptionStatus::failed);
    failed->transcription()->setErrorMessage(QStringLiteral("Connection timeout"));
    // The only recording without a file, so its chip shows the state in which there is nothing to
    // play.
    recording(12, 3, std::nullopt, TranscriptionStatus::pending, false);
    context.save();

    RecordingModel recordingModel;
    LiveAudioModel liveAudio(clock);
    RecordingWidgetSource source;
    // The source keeps plain pointers to both models, which are therefore declared before the bar
    // that uses them.
    source.recording = &recordingModel;
    source.liveAudio = &liveAudio;
    source.currentNote = [this] { return note; };
    settings.model->transcription().defaultLanguage.set(SpeechLanguage::german);
    RecordingWidgetView bar(
        note, source, settings.model->transcription(), [] {}, [] {});
    // The recording state is set by hand and nothing is captured. Fixed levels and a fixed
    // duration give the same bar in every run.
    recordingModel.setIsRecording(true);
    liveAudio.setRecordingDuration(754);
    liveAudio.setAudioLevels({ 0.2, 0.8, 0.5, 0.9, 0.3, 0.7 });

    NoteRecordingSectionServices sectionServices;
    sectionServices.transcribe = [](const std::shared_ptr<NoteRecording>&, ModelContext&) {};
    NoteRecordingSection section(note, context, sectionServices);
    // A factory rather than one shared object: the strip can call it to get services for its
    // chips.
    const auto chipServices = [this] {
        RecordingChipServices s;
        s.playerFactory = players.factory();
        s.clock = &clock;
        s.screenshotMode = false;
        s.fileAvailability = [](const QString& path) {
            return QFileInfo::exists(path) ? RecordingFileAvailability::available : RecordingFileAvailability::missing;
        };
        return s;
    };

    for (auto [theme, name] : { std::pair { AppTheme::light, "light" }, std::pair { AppTheme::dark, "dark" } }) {
        Theme::shared().setPreference(theme);
        QWidget root;
        root.resize(1100, 90);
        root.setAutoFillBackground(true);
        QPalette palette = root.palette();
        palette.setColor(QPalette::Window, workspaceChromeTint(Theme::shared().colorScheme()));
        root.setPalette(palette);
        // The strip is a child of root and goes with it at the end of the pass, while the section
        // and the bar live on for the next theme.
        auto* strip = new NoteRecordingSectionWidget(section, bar, chipServices, &root);
        strip->setGeometry(16, 12, 1068, strip->sizeHint().height());
        root.show();
        for (int i = 0; i < 3; ++i)
            QCoreApplication::processEvents();
        // Must hold before first() is used below, which needs a list that is not empty.
        ASSERT_EQ(strip->chips().size(), 4);
        strip->chips().first()->model().togglePlayback(); // the first chip plays
        QCoreApplication::processEvents();
        const QImage image = root.grab().toImage();
        ASSERT_FALSE(image.isNull());
        EXPECT_TRUE(image.save(QDir(folder).filePath(QStringLiteral("recording-strip-%1.png").arg(name))));

        TranscriptionLanguagePickerPopup picker(bar, settings.catalog);
        picker.show();
        picker.searchField()->setText(QStringLiteral(""));
        QCoreApplication::processEvents();
        EXPECT_TRUE(
            picker.grab().toImage().save(QDir(folder).filePath(QStringLiteral("language-picker-%1.png").arg(name))));
        picker.hide();

        TrimRecordingSheetServices trimServices;
        trimServices.loadWaveform = [](QString, int buckets) -> QCoro::Task<QVector<float>> {
            QVector<float> levels(buckets);
            for (int i = 0; i < buckets; ++i)
                levels[i] = float(0.15 + 0.85 * std::abs(std::sin(i / 9.0) * std::sin(i / 37.0)));
            co_return levels;
        };
        trimServices.playerFactory = players.factory();
        trimServices.clock = &clock;
        TrimRecordingSheet sheet(section.sortedRecordings().front(), context, trimServices);
        TrimRecordingDialog dialog(sheet);
        dialog.show();
        // The waveform is loaded by a coroutine, so the sheet may open without it. Waiting here
        // keeps an empty waveform out of the picture.
        ASSERT_TRUE(waitUntil([&] { return sheet.waveform().has_value(); }));
        // The range from 62 to 690 keeps 628 seconds and fits inside the first seeded recording,
        // which is 754 seconds long. Both ends are moved, so the picture shows a cut on either
        // side.
        sheet.setTrimStart(62);
        sheet.setTrimEnd(690);
        QCoreApplication::processEvents();
        EXPECT_TRUE(dialog.grab().toImage().save(QDir(folder).filePath(QStringLiteral("trim-sheet-%1.png").arg(name))));
        dialog.hide();
        sheet.dismiss();
    }
    // The theme is shared by the whole process, so later tests should not inherit the dark one.
    Theme::shared().setPreference(AppTheme::system);
}

} // namespace
} // namespace corvane::test
