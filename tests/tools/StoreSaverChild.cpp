// A process to kill right after a save: writes notes, each with a recording
// and its transcription, into a store in one save, says so the moment the
// save returns, then waits to be killed. With "mark" after the count, the
// notes carry long text, and once saved every one is marked synced in a
// second save, said before it starts and once it returns: a process to kill
// while a save changes thousands of rows.
#include "core/model/LocalTranscription.h"
#include "core/model/Note.h"
#include "core/model/NoteRecording.h"
#include "core/store/CorvaneModelSchema.h"
#include "platform/persistence/Persistence.h"

#include <QCoreApplication>
#include <QThread>

#include <cstdio>
#include <cstdlib>

using namespace corvane;

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (argc < 3)
        return 2;
    const QString path = QString::fromLocal8Bit(argv[1]);
    const int count = std::atoi(argv[2]);
    ModelContainer container(CorvaneModelSchema::schema(), ModelConfiguration::file(path));
    ModelContext& context = container.mainContext();
    const bool mark = argc > 3 && qstrcmp(argv[3], "mark") == 0;
    const QString text = QStringLiteral("words of a long meeting ").repeated(mark ? 500 : 40);
    for (int i = 0; i < count; ++i) {
        auto note = std::make_shared<Note>();
        note->setTitle(QStringLiteral("Note %1").arg(i));
        note->setTranscriptionText(text);
        note->setSyncStatusRaw(QStringLiteral("local"));
        auto recording = std::make_shared<NoteRecording>();
        auto transcription = std::make_shared<LocalTranscription>();
        transcription->setText(QStringLiteral("transcript %1").arg(i));
        transcription->setStatusRaw(QStringLiteral("completed"));
        recording->setTranscription(transcription);
        note->addToRecordings(recording);
        context.insert(note);
    }
    context.save();
    std::printf("saved %d\n", count);
    std::fflush(stdout);
    if (mark) {
        std::vector<std::shared_ptr<Note>> notes = context.fetch(FetchDescriptor<Note>());
        for (const auto& note : notes)
            note->setSyncStatusRaw(QStringLiteral("synced"));
        std::printf("marking\n");
        std::fflush(stdout);
        context.save();
        std::printf("marked\n");
        std::fflush(stdout);
    }
    for (;;)
        QThread::sleep(60);
}
