// Types one text into the focused field of the desktop it runs on, as a
// dictation does from its start to its insertion, through
// the real accessibility bus, XTest and the X11 clipboard, then prints one
// JSON line per log line and the result:
//   {"log": message, "metadata": {...}}   {"result": {...}}
// With a clipboard lease it then waits for the restore ({"restored": true})
// and stays, owning the restored clipboard, until standard input closes.
#include "app/dictation/DictationTextDelivery.h"
#include "app/dictation/QtPasteboard.h"
#include "platform/accessibility/AtspiAccessibility.h"
#include "platform/x11/X11KeyChords.h"
#include "platform/x11/X11Workspace.h"

#include <QApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSocketNotifier>
#include <QTimer>

#include <cstdio>
#include <unistd.h>

using namespace corvane;

namespace {

void say(const QJsonObject& o)
{
    std::fputs(QJsonDocument(o).toJson(QJsonDocument::Compact).append('\n').constData(), stdout);
    std::fflush(stdout);
}

QJsonObject toJson(const QMap<QString, QString>& map)
{
    QJsonObject o;
    for (auto it = map.cbegin(); it != map.cend(); ++it)
        o.insert(it.key(), it.value());
    return o;
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    const QString text = argc > 1 ? QString::fromUtf8(argv[1]) : QStringLiteral("dictated");

    AtspiAccessibility accessibility;
    X11Workspace workspace;
    QtPasteboard pasteboard;
    X11KeyChords keys;
    DictationTextDelivery::Dependencies d;
    d.accessibility = &accessibility;
    d.workspace = &workspace;
    d.pasteboard = &pasteboard;
    d.keys = &keys;
    d.logEvent = [](const QString& message, const QMap<QString, QString>& metadata) {
        say({ { "log", message }, { "metadata", toJson(metadata) } });
    };
    DictationTextDelivery delivery(d);

    QTimer poll;
    poll.setInterval(20);
    QObject::connect(&poll, &QTimer::timeout, &app, [&] {
        if (!delivery.clipboardLease()) {
            poll.stop();
            say({ { "restored", true } });
        }
    });
    // The road of a dictation: the field is noted at the start, then the
    // target and the field are brought back before the insertion.
    auto run = [&]() -> QCoro::Task<> {
        auto capture = delivery.fieldReader().focusedTextElement();
        const std::optional<FocusedTextElement> start = co_await capture;
        if (start)
            delivery.setStartFocusedElement(start->element);
        const std::optional<RunningApplication> target = workspace.frontmostApplication();
        auto restore = delivery.restoreTargetFocus(target);
        co_await restore;
        auto refocus = delivery.refocusStartElement(target);
        const bool focusConfirmed = co_await refocus;
        auto insert = delivery.insertText(text, focusConfirmed);
        const InsertionResult result = co_await insert;
        say({ { "result", toJson(result.telemetry()) } });
        if (delivery.clipboardLease())
            poll.start();
    };
    auto task = run();

    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, &app, [&] {
        char buffer[256];
        if (::read(STDIN_FILENO, buffer, sizeof buffer) <= 0)
            app.quit();
    });
    return app.exec();
}
