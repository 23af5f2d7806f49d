/*
 * Sets up palette tests on a real store file, with time, analytics and callbacks in the test's
 * hands. Notes added through addNote are saved to the main context, the same one the change
 * watcher is built on. makePalette hands the view the shared watcher, clock and analytics, and its
 * callbacks record into fixture fields for a test to read. search then types a text and moves the
 * fake clock by the settle time.
 */
#pragma once

#include "app/ui/search/GlobalSearchView.h"
#include "app/ui/search/SearchNoteList.h"
#include "core/model/LocalTranscription.h"
#include "core/model/Note.h"
#include "core/model/NoteRecording.h"
#include "core/store/CorvaneModelSchema.h"
#include "core/telemetry/AnalyticsService.h"
#include "platform/persistence/LiveQuery.h"
#include "platform/persistence/ModelContainer.h"
#include "platform/persistence/ModelContext.h"
#include "tests/support/FakeClock.h"
#include "tests/support/RecordingAnalytics.h"
#include "tests/support/TestHome.h"

#include <QCoreApplication>
#include <QDir>

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <vector>

namespace corvane::test {

// A real store file in a private home, its change watcher, a fake clock in
// a fixed zone and locale, and an analytics client that writes lines.
class SearchPaletteTest : public ::testing::Test {
protected:
    SearchPaletteTest()
    {
        // The store file is opened inside this folder, so the folder has to exist first.
        QDir().mkpath(home.dataHome());
        store = std::make_unique<ModelContainer>(
            CorvaneModelSchema::schema(), ModelConfiguration::file(home.dataHome() + QStringLiteral("/search.store")));
        watcher = std::make_unique<StoreChangeWatcher>(context(), 50);
        analytics = makeRecordingAnalytics(analyticsLines);
    }

    ModelContext& context() { return store->mainContext(); }

    struct NoteSpec {
        QString title;
        QString notes;
        double daysAgo = 20; // far enough that no recency bonus is left
        QStringList transcripts = {}; // one recording with a completed transcript each
        int bareRecordings = 0; // recordings without a transcript
    };

    std::shared_ptr<Note> addNote(const NoteSpec& spec)
    {
        auto note = std::make_shared<Note>(spec.title, spec.notes, std::nullopt, QString(), std::nullopt,
            std::nullopt, std::nullopt, NoteScope::personal, NoteVisibility::private_, clock);
        context().insert(note);
        for (const QString& text : spec.transcripts) {
            auto recording = std::make_shared<NoteRecording>(60, 0, std::nullopt, clock);
            note->addToRecordings(recording);
            auto transcription = std::make_shared<LocalTranscription>(text, clock);
            transcription->setStatus(TranscriptionStatus::completed);
            recording->setTranscription(transcription);
        }
        for (int i = 0; i < spec.bareRecordings; ++i)
            note->addToRecordings(std::make_shared<NoteRecording>(60, 0, std::nullopt, clock));
        // Set after the recordings are attached and just before the save, so the age asked for is
        // what gets stored. With daysAgo 0.5 this goes back 43,200,000 ms, from noon to midnight.
        note->setUpdatedAt(clock.now().addMSecs(-qint64(spec.daysAgo * 86'400'000.0)));
        context().save();
        return note;
    }

    // `notes`: the kept list a window holds between openings; the
    // palette's own when null.
    std::unique_ptr<GlobalSearchView> makePalette(
        QLocale locale = QLocale(QLocale::English, QLocale::UnitedStates), SearchNoteList* notes = nullptr)
    {
        GlobalSearchView::Dependencies deps;
        deps.watcher = watcher.get();
        deps.notes = notes;
        deps.clock = &clock;
        deps.analytics = analytics.get();
        deps.locale = locale;
        deps.timeZone = QTimeZone("Europe/Berlin");
        // The callbacks capture the fixture and the clock goes in as a pointer, so a palette must
        // not outlive its test.
        deps.onSelectNote = [this](const std::shared_ptr<Note>& note) { selected.push_back(note->title()); };
        deps.onCommand = [this](SearchCommandAction action) { commands.push_back(action); };
        deps.onDismiss = [this] { ++dismissed; };
        auto palette = std::make_unique<GlobalSearchView>(std::move(deps));
        palette->appear();
        return palette;
    }

    // The settled rows after typing `text`.
    static void search(GlobalSearchView& palette, FakeClock& clock, const QString& text)
    {
        palette.setSearchText(text);
        clock.advance(GlobalSearchView::settleMs);
    }

    // Runs several rounds because handling one event can post another. It does not wait and leaves
    // the fake clock where it is.
    static void settle()
    {
        for (int i = 0; i < 20; ++i)
            QCoreApplication::processEvents(QEventLoop::AllEvents);
    }

    // Members are destroyed in reverse order, so this order matters: the watcher goes before the
    // store whose context it was given, the analytics client goes before its lines, and the home
    // goes last.
    TestHome home;
    // A Wednesday noon in Berlin.
    FakeClock clock { QDateTime(QDate(2026, 3, 11), QTime(12, 0), QTimeZone("Europe/Berlin")) };
    std::unique_ptr<ModelContainer> store;
    std::unique_ptr<StoreChangeWatcher> watcher;
    QStringList analyticsLines;
    std::unique_ptr<AnalyticsService> analytics;
    QStringList selected;
    std::vector<SearchCommandAction> commands;
    int dismissed = 0;
};

} // namespace corvane::test
