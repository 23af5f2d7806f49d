#pragma once

#include <QString>

#include <optional>

namespace corvane {

// Registers the application to start when the user logs in.
class LoginItemService {
public:
    enum class Status { notRegistered, enabled, requiresApproval, notFound };

    virtual ~LoginItemService() = default;
    virtual Status status() const = 0;
    // Each gives the error's description on failure, none on success.
    virtual std::optional<QString> registerItem() = 0;
    virtual std::optional<QString> unregisterItem() = 0;
};

// Launch at login as an XDG autostart entry:
// $XDG_CONFIG_HOME/autostart/<name>.desktop, starting `executable`.
class XdgAutostartService final : public LoginItemService {
public:
    XdgAutostartService(QString name, QString displayName, QString executable);

    // The running application's entry: named after its bundle identifier,
    // starting the bundle's `corvane` (or this program outside a bundle).
    static XdgAutostartService& mainApp();

    QString entryPath() const;
    Status status() const override;
    std::optional<QString> registerItem() override;
    std::optional<QString> unregisterItem() override;

    // The Exec value for a program path, quoted as desktop entries require.
    static QString execValue(const QString& program);

private:
    QString m_name;
    QString m_displayName;
    QString m_executable;
};

} // namespace corvane
