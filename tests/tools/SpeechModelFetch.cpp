// Fetches a whisper model from the model hub with the application's own
// downloader and converts it, once per build folder, for the tests that run
// the real model (scripts/test.sh).
//   corvane_test_speech_model_fetch <destination> [whisper-tiny]
#include "app/transcription/models/ModelHubDownloader.h"
#include "app/transcription/models/SpeechModelCatalog.h"
#include "app/transcription/models/SpeechRecognizer.h"
#include "app/transcription/models/Whisper.h"
#include "core/util/ErrorDescription.h"

#include <QCoreApplication>
#include <QDir>

#include <qcoro/qcorotask.h>

#include <cstdio>

using namespace corvane;

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s <destination> [model]\n", argv[0]);
        return 2;
    }
    const QString destination = QDir(QString::fromLocal8Bit(argv[1])).absolutePath();
    const QString name = argc > 2 ? QString::fromLocal8Bit(argv[2]) : QStringLiteral("whisper-tiny");
    if (!SpeechModelCatalog::whisperModelNames().contains(name)) {
        std::fprintf(stderr, "unknown model %s\n", qPrintable(name));
        return 2;
    }
    SpeechModelCatalog::setWhisperModelForTesting(name);
    int status = 1;
    ModelHubDownloader downloader;
    auto run = [&]() -> QCoro::Task<> {
        try {
            QCoro::Task<> downloading = downloader.download(SpeechModelRepository::whisper, destination, {});
            co_await downloading;
            Whisper::convert(destination + u'/' + name);
            status = 0;
        } catch (...) {
            std::fprintf(
                stderr, "%s: %s\n", qPrintable(name), qPrintable(localizedDescription(std::current_exception())));
        }
    };
    QCoro::waitFor(run());
    return status;
}
