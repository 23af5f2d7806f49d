#pragma once

#include <QMutex>
#include <QStringList>
#include <QtGlobal>

#include <optional>

namespace corvane::test {

// Collects the lines logged under categories ending in `suffix` while it
// lives (one capture at a time).
class LogCapture {
public:
    explicit LogCapture(QByteArray suffix)
        : m_suffix(std::move(suffix))
    {
        current() = this;
        m_previous = qInstallMessageHandler([](QtMsgType type, const QMessageLogContext& context, const QString& text) {
            LogCapture* capture = current();
            if (capture && QByteArray(context.category).endsWith(capture->m_suffix)) {
                QMutexLocker lock(&capture->m_mutex);
                capture->m_lines << text;
                capture->m_types << type;
            }
        });
    }
    ~LogCapture()
    {
        qInstallMessageHandler(m_previous);
        current() = nullptr;
    }
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    QStringList lines() const
    {
        QMutexLocker lock(&m_mutex);
        return m_lines;
    }
    // The level of the first line equal to `line`; none when not logged.
    std::optional<QtMsgType> levelOf(const QString& line) const
    {
        QMutexLocker lock(&m_mutex);
        const qsizetype at = m_lines.indexOf(line);
        if (at < 0)
            return std::nullopt;
        return m_types.at(at);
    }

private:
    static LogCapture*& current()
    {
        static LogCapture* capture = nullptr;
        return capture;
    }

    QByteArray m_suffix;
    QtMessageHandler m_previous = nullptr;
    mutable QMutex m_mutex;
    QStringList m_lines;
    QList<QtMsgType> m_types;
};

} // namespace corvane::test
