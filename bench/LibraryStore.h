#pragma once

#include "core/model/Note.h"
#include "core/model/NoteFolder.h"
#include "core/store/CorvaneModelSchema.h"
#include "platform/persistence/ModelContainer.h"
#include "platform/persistence/ModelContext.h"

#include <QDateTime>
#include <QUuid>

#include <optional>
#include <vector>

namespace corvane::bench {

// A store file of `notes` notes with titles and 2 KB bodies in 50 folders,
// newest first, a tenth of them with a 2 KB transcript; with a team
// workspace, every third note is in it.
inline void seedLibrary(const QString& path, int notes = 10000, std::optional<QUuid> team = std::nullopt)
{
    ModelContainer container(CorvaneModelSchema::schema(), ModelConfiguration::file(path));
    ModelContext& context = container.mainContext();
    std::vector<std::shared_ptr<NoteFolder>> folders;
    for (int i = 0; i < 50; ++i) {
        auto folder = std::make_shared<NoteFolder>(QStringLiteral("Folder %1").arg(i), QStringLiteral("folder"),
            QStringLiteral("A680FF"), i, std::nullopt, std::nullopt, NoteScope::personal);
        context.insert(folder);
        folders.push_back(folder);
    }
    const QString body = QString(QStringLiteral("Discussed the roadmap and the launch plan. ")).repeated(48);
    for (int i = 0; i < notes; ++i) {
        auto note = std::make_shared<Note>(QStringLiteral("Meeting %1").arg(i), body, std::nullopt,
            i % 10 == 0 ? body : QString(), std::nullopt, std::nullopt, std::nullopt, NoteScope::personal,
            NoteVisibility::private_);
        if (team && i % 3 == 1)
            note->assignScope(*team, std::nullopt);
        else
            note->setFolderId(folders[size_t(i % 50)]->id());
        note->setUpdatedAt(QDateTime::currentDateTimeUtc().addSecs(-i));
        context.insert(note);
    }
    context.save();
}

} // namespace corvane::bench
