// A text field for text delivery to type into: a QLineEdit (or a QTextEdit,
// or a password QLineEdit) in a window of a chosen WM_CLASS, exposed over
// AT-SPI. Reads commands from standard input and answers with one JSON line:
//   state          {"value": ..., "caret": n}
//   copy <text>    puts <text> on the clipboard, answers {"copied": true}
//   clipboard      {"clipboard": text or null}, read as another
//                  application's paste reads it
//   blur           moves the focus to a button below, answers {"blurred": true}
// Prints {"ready": pid} once the field has the focus.
#include "platform/x11/X11ClipboardReader.h"

#include <QApplication>
#include <QClipboard>
#include <QCommandLineParser>
#include <QEventLoop>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QPushButton>
#include <QSocketNotifier>
#include <QTextEdit>
#include <QTimer>
#include <QVBoxLayout>

#include <atomic>
#include <thread>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cstdio>
#include <unistd.h>

namespace {

void say(const QJsonObject& o)
{
    std::fputs(QJsonDocument(o).toJson(QJsonDocument::Compact).append('\n').constData(), stdout);
    std::fflush(stdout);
}

void setWindowClass(QWidget& window, const QByteArray& windowClass)
{
    auto* x11 = qApp->nativeInterface<QNativeInterface::QX11Application>();
    if (!x11 || windowClass.isEmpty())
        return;
    QByteArray name = windowClass.toLower();
    QByteArray klass = windowClass;
    XClassHint hint { name.data(), klass.data() };
    XSetClassHint(x11->display(), Window(window.winId()), &hint);
    XFlush(x11->display());
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QCommandLineParser parser;
    parser.addOption({ "kind", "line, area or password", "kind", "line" });
    parser.addOption({ "class", "WM_CLASS class", "class", "CorvaneField" });
    parser.addOption({ "text", "initial text", "text" });
    parser.process(app);
    const QString kind = parser.value("kind");

    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    QLineEdit* line = nullptr;
    QTextEdit* area = nullptr;
    if (kind == QStringLiteral("area")) {
        area = new QTextEdit;
        area->setPlainText(parser.value("text"));
        area->moveCursor(QTextCursor::End);
        layout->addWidget(area);
    } else {
        line = new QLineEdit;
        line->setText(parser.value("text"));
        if (kind == QStringLiteral("password"))
            line->setEchoMode(QLineEdit::Password);
        layout->addWidget(line);
    }
    QWidget* field = line ? static_cast<QWidget*>(line) : area;
    auto* other = new QPushButton(QStringLiteral("Other"));
    layout->addWidget(other);
    window.resize(400, 200);
    window.winId();
    setWindowClass(window, parser.value("class").toUtf8());
    window.show();
    window.activateWindow();
    field->setFocus();

    QTimer ready;
    ready.setInterval(20);
    QObject::connect(&ready, &QTimer::timeout, &app, [&] {
        if (window.isActiveWindow() && field->hasFocus()) {
            ready.stop();
            say({ { "ready", qint64(::getpid()) } });
        } else {
            window.activateWindow();
            field->setFocus();
        }
    });
    ready.start();

    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QByteArray pending;
    QObject::connect(&input, &QSocketNotifier::activated, &app, [&] {
        char buffer[4096];
        const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
        if (n <= 0) {
            app.quit();
            return;
        }
        pending.append(buffer, n);
        for (qsizetype end = pending.indexOf('\n'); end >= 0; end = pending.indexOf('\n')) {
            const QString command = QString::fromUtf8(pending.left(end));
            pending.remove(0, end + 1);
            if (command == QStringLiteral("state")) {
                const QString value = line ? line->text() : area->toPlainText();
                const int caret = line ? line->cursorPosition() : area->textCursor().position();
                say({ { "value", value }, { "caret", caret } });
            } else if (command.startsWith(QStringLiteral("copy "))) {
                QGuiApplication::clipboard()->setText(command.mid(5));
                say({ { "copied", true } });
            } else if (command == QStringLiteral("blur")) {
                other->setFocus();
                say({ { "blurred", !field->hasFocus() } });
            } else if (command == QStringLiteral("clipboard")) {
                // This process may own the clipboard itself: its event loop
                // answers while the read waits.
                std::atomic<bool> done { false };
                std::optional<QMap<QString, QByteArray>> formats;
                std::thread reading([&] {
                    formats = corvane::X11ClipboardReader::read(5000);
                    done = true;
                });
                QEventLoop waiting;
                QTimer poll;
                QObject::connect(&poll, &QTimer::timeout, &waiting, [&] {
                    if (done)
                        waiting.quit();
                });
                poll.start(5);
                waiting.exec();
                reading.join();
                const QByteArray text = formats ? formats->value(QStringLiteral("text/plain")) : QByteArray();
                say({ { "clipboard", text.isNull() ? QJsonValue() : QJsonValue(QString::fromUtf8(text)) } });
            }
        }
    });
    return app.exec();
}
