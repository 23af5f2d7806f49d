#pragma once

#include <QString>
#include <QVariantMap>

#include <optional>

namespace corvane {

// An application bundle folder laid out as "<Name>.app/Contents/{MacOS,Resources,Info.plist}".
class Bundle {
public:
    Bundle() = default;
    Bundle(QString bundlePath, QVariantMap info);

    // The bundle that holds an executable: symbolic links are resolved, then the
    // executable must sit in "MacOS" inside "Contents" inside a folder ending in
    // ".app" (exact letter case), whose Info.plist names a non-empty identifier.
    static std::optional<Bundle> enclosing(const QString& executablePath);

    // The running program's bundle. Outside a bundle (tests, tools) it is a
    // bundle without a folder whose identifier is the build's own.
    static const Bundle& main();
    static void setMainForTesting(std::optional<Bundle> bundle);

    QString path() const { return m_path; }
    QString contentsPath() const;
    QString resourcesPath() const;
    QString executablesPath() const;
    std::optional<QString> identifier() const;
    const QVariantMap& info() const { return m_info; }
    // A string entry of Info.plist; empty when absent or not a string.
    std::optional<QString> infoString(const QString& key) const;
    // "<short version> (<build>)", e.g. "1.4 (120)"; "unknown" for either when absent.
    QString versionText() const;

private:
    QString m_path;
    QVariantMap m_info;
};

} // namespace corvane
