#pragma once

#include <QByteArray>
#include <QString>
#include <QTemporaryDir>

#include <map>

namespace corvane::test {

// A private home for one test: HOME, XDG_DATA_HOME, XDG_CONFIG_HOME and
// XDG_CACHE_HOME point into a temporary folder for the test's lifetime, and
// cached defaults suites are forgotten on both ends.
class TestHome {
public:
    TestHome();
    ~TestHome();
    TestHome(const TestHome&) = delete;
    TestHome& operator=(const TestHome&) = delete;

    QString path() const { return m_dir.path(); }
    QString dataHome() const;    // Application Support
    QString configHome() const;
    QString documents() const;
    // Environment for a child process that should share this home.
    QStringList environment() const;

private:
    QTemporaryDir m_dir;
    std::map<QByteArray, std::optional<QByteArray>> m_saved;
};

} // namespace corvane::test
