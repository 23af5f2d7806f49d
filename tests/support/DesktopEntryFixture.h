#pragma once

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>
#include <QTemporaryDir>

#include <map>
#include <optional>

namespace corvane::test {

// XDG data folders of one test's own, so only the desktop entries it writes
// are installed: `home()` stands for $XDG_DATA_HOME and `system()` for the
// one folder of $XDG_DATA_DIRS. `recorder` makes a program that writes its
// arguments, one per line, to a file, as an application would take them.
class DesktopEntryFixture {
public:
    DesktopEntryFixture()
    {
        for (const char* var : { "XDG_DATA_HOME", "XDG_DATA_DIRS" })
            m_saved[var] = qEnvironmentVariableIsSet(var) ? std::optional<QByteArray>(qgetenv(var)) : std::nullopt;
        QDir().mkpath(home() + QStringLiteral("/applications"));
        QDir().mkpath(system() + QStringLiteral("/applications"));
        qputenv("XDG_DATA_HOME", QFile::encodeName(home()));
        qputenv("XDG_DATA_DIRS", QFile::encodeName(system()));
    }
    ~DesktopEntryFixture()
    {
        for (const auto& [name, value] : m_saved) {
            if (value)
                qputenv(name.constData(), *value);
            else
                qunsetenv(name.constData());
        }
    }
    DesktopEntryFixture(const DesktopEntryFixture&) = delete;
    DesktopEntryFixture& operator=(const DesktopEntryFixture&) = delete;

    QString home() const { return m_dir.filePath(QStringLiteral("data home")); }
    QString system() const { return m_dir.filePath(QStringLiteral("share")); }

    // Writes `relative` under `folder`'s applications with a [Desktop Entry]
    // group of type Application and `keys`.
    QString entry(const QString& folder, const QString& relative, const QByteArray& keys) const
    {
        const QString path = folder + QStringLiteral("/applications/") + relative;
        QDir().mkpath(QFileInfo(path).path());
        write(path, "[Desktop Entry]\nType=Application\n" + keys);
        return path;
    }

    // A program whose arguments end up in `output(name)`.
    QString recorder(const QString& name) const
    {
        const QString path = m_dir.filePath(name + QStringLiteral(" opener.sh"));
        write(path,
            "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"" + QFile::encodeName(output(name))
                + ".part\"\nmv \"" + QFile::encodeName(output(name)) + ".part\" \"" + QFile::encodeName(output(name))
                + "\"\n");
        QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        return path;
    }
    QString output(const QString& name) const { return m_dir.filePath(name + QStringLiteral(".args")); }
    // The arguments the recorder was started with; none before it ran.
    std::optional<QStringList> arguments(const QString& name) const
    {
        QFile file(output(name));
        if (!file.open(QIODevice::ReadOnly))
            return std::nullopt;
        QStringList lines = QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'));
        if (!lines.isEmpty() && lines.last().isEmpty())
            lines.removeLast();
        return lines;
    }

private:
    static void write(const QString& path, const QByteArray& data)
    {
        QFile file(path);
        if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            file.write(data);
    }

    QTemporaryDir m_dir;
    std::map<QByteArray, std::optional<QByteArray>> m_saved;
};

} // namespace corvane::test
