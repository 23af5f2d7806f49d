/*
 * Gives library tests a file-backed store, workspace and teams objects and a clock they control,
 * all built afresh for each test. The helpers insert notes and folders into the container's main
 * context and save at once, so a test starts from stored data. Dates come from the fake clock,
 * which makes the order of notes predictable.
 */
#pragma once

#include "app/server/TeamsFeatureFlag.h"
#include "app/server/WorkspaceStore.h"
#include "core/model/Note.h"
#include "core/model/NoteFolder.h"
#include "core/store/CorvaneModelSchema.h"
#include "core/util/UuidString.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/persistence/ModelContainer.h"
#include "platform/persistence/ModelContext.h"
#include "tests/support/FakeClock.h"
#include "tests/support/TestHome.h"

#include <QDir>

#include <gtest/gtest.h>

#include <memory>

namespace corvane::test {

// A real store file in a private home, a workspace list, the teams switch and
// a fake clock: what the notes library and the main window read.
class LibraryFixture : public ::testing::Test {
protected:
    LibraryFixture()
    {
        // The directory has to exist before the container opens its store file in it.
        QDir().mkpath(home.dataHome());
        ModelConfiguration configuration = ModelConfiguration::file(storePath());
        configuration.busyTimeoutMs = 2000;
        container = std::make_unique<ModelContainer>(CorvaneModelSchema::schema(), configuration);
    }

    QString storePath() const { return home.dataHome() + QStringLiteral("/library.store"); }
    ModelContext& context() { return container->mainContext(); }
    UserDefaults& defaults() { return UserDefaults::standard(); }

    // Without a workspace the note stays personal. A larger minutesAgo makes an older note: 30
    // puts both of its dates 1800 seconds before the fake clock's present.
    std::shared_ptr<Note> addNote(const QString& title, std::optional<QUuid> workspace = std::nullopt,
        std::optional<QUuid> folder = std::nullopt, qint64 minutesAgo = 0)
    {
        auto note = std::make_shared<Note>(title, QString(), std::nullopt, QString(), std::nullopt, std::nullopt,
            std::nullopt, NoteScope::personal, NoteVisibility::private_, clock);
        if (workspace)
            note->assignScope(*workspace, std::nullopt, clock);
        note->setFolderId(folder);
        // The dates are set after the scope and folder, so they stand whatever those calls may
        // have stamped on the note.
        const QDateTime at = clock.now().addSecs(-60 * minutesAgo);
        note->setCreatedAt(at);
        note->setUpdatedAt(at);
        context().insert(note);
        context().save();
        return note;
    }

    std::shared_ptr<NoteFolder> addFolder(const QString& name, std::optional<QUuid> workspace = std::nullopt)
    {
        // The counter is raised before use, so the folders of one test are numbered 1, 2, 3 in the
        // order they are added.
        auto folder = std::make_shared<NoteFolder>(name, QStringLiteral("folder"), QStringLiteral("A680FF"),
            qint64(++folderCount), workspace, std::nullopt, workspace ? NoteScope::workspace : NoteScope::personal,
            clock);
        context().insert(folder);
        context().save();
        return folder;
    }

    static APIWorkspaceResponseDto workspace(const QString& name, APIWorkspaceResponseDto::Type type,
        bool isDefault = false,
        APIWorkspaceResponseDto::DefaultNoteScope scope = APIWorkspaceResponseDto::DefaultNoteScope::personal)
    {
        APIWorkspaceResponseDto w;
        w.id = QUuid::createUuid();
        w.name = name;
        w.type = type;
        w.isDefault = isDefault;
        w.defaultNoteScope = scope;
        return w;
    }

    // Declaration order matters: members are destroyed in reverse, so the container goes before
    // the clock and the home that holds its file, and teams goes before the defaults it was built
    // on.
    TestHome home;
    FakeClock clock;
    std::unique_ptr<ModelContainer> container;
    WorkspaceStore workspaces { nullptr, {} };
    // Its own defaults, so writes elsewhere never recompute a flag a test set.
    UserDefaults teamsDefaults { home.path() + QStringLiteral("/teams.defaults") };
    TeamsFeatureFlag teams { teamsDefaults };
    int folderCount = 0;
    // Sample workspaces with a new id for each test. The fixture does not put them into the
    // workspace list; a test that needs them there has to do so.
    APIWorkspaceResponseDto team = workspace(QStringLiteral("Team"), APIWorkspaceResponseDto::Type::team);
    APIWorkspaceResponseDto personal = workspace(QStringLiteral("Mine"), APIWorkspaceResponseDto::Type::personal, true);
};

} // namespace corvane::test
