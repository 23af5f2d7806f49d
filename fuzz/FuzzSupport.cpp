/*
 * Gives the harnesses their shared parts: the list they register in, the failure report, the
 * cutting of an input into pieces, the silencing of standard error and the input file on disk.
 * Standard error is duplicated while the program's statics are set up, and failed comparisons and
 * sanitizer reports go to that duplicate. A QuietStandardError can therefore point descriptor 2
 * elsewhere without hiding them.
 */
#include "fuzz/FuzzTarget.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtGlobal>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include <fcntl.h>
#include <unistd.h>

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define CORVANE_SANITIZED 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define CORVANE_SANITIZED 1
#endif
#ifdef CORVANE_SANITIZED
#include <sanitizer/common_interface_defs.h>
#endif

namespace corvane::fuzz {

namespace {

// The parsers log what they refuse; at millions of inputs that is all the
// time spent, and nothing in it is checked.
void dropMessages(QtMsgType, const QMessageLogContext&, const QString&) { }

// Standard error as the process began, where reports go.
const int reports = ::dup(STDERR_FILENO);

// Must stay below reports: statics of one source file are initialised in order, and the lambda
// hands that descriptor to the sanitizer.
const bool quiet = [] {
    qInstallMessageHandler(dropMessages);
#ifdef CORVANE_SANITIZED
    __sanitizer_set_report_fd(reinterpret_cast<void*>(intptr_t(reports)));
#endif
    return true;
}();

} // namespace

std::vector<Harness>& harnesses()
{
    // Built on the first call, so registrations in other source files find it ready whatever order
    // their statics run in.
    static std::vector<Harness> all;
    return all;
}

void fail(const char* file, int line, const char* condition)
{
    const QByteArray message
        = QByteArray(file) + ':' + QByteArray::number(line) + ": comparison failed: " + condition + '\n';
    (void)!::write(reports, message.constData(), size_t(message.size()));
    std::abort();
}

std::vector<QByteArrayView> pieces(QByteArrayView data, quint32 seed)
{
    std::vector<QByteArrayView> out;
    qsizetype at = 0;
    while (at < data.size()) {
        seed = seed * 1103515245u + 12345u;
        // Between 1 and 7 bytes, cut to what is left, so the loop always advances. Seed 0 becomes
        // 12345, whose upper half is 0, giving a first piece of 1 byte.
        const qsizetype size = std::min<qsizetype>(data.size() - at, 1 + (seed >> 16) % 7);
        out.push_back(data.sliced(at, size));
        at += size;
    }
    return out;
}

QuietStandardError::QuietStandardError()
    : m_saved(::dup(STDERR_FILENO))
{
    const int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    ::dup2(null, STDERR_FILENO);
    ::close(null);
}

QuietStandardError::~QuietStandardError()
{
    ::dup2(m_saved, STDERR_FILENO);
    ::close(m_saved);
}

QString writeTemporaryFile(const QString& name, QByteArrayView bytes)
{
    // One folder for the whole process, removed when its statics are destroyed; an abort skips
    // that.
    static QTemporaryDir folder;
    const QString path = folder.filePath(name);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)
        || file.write(bytes.data(), bytes.size()) != bytes.size())
        fail(__FILE__, __LINE__, "the input could not be written to a file");
    return path;
}

} // namespace corvane::fuzz
