#pragma once

#include "app/models/MeetingPlatform.h"

#include <QHashFunctions>
#include <QIcon>
#include <QList>
#include <QString>

#include <map>
#include <optional>

namespace corvane {

class DesktopApplications;
struct DesktopApplication;

// An application that can be chosen to open a meeting service's links. Its
// desktop-file id alone is its identity.
struct MeetingApp {
    QString name;
    QString id;
    QIcon icon;

    struct Known {
        QString name;
        QString id;
    };

    // Corvane's own desktop entry, never offered.
    inline static const QString ownId = QStringLiteral("corvane.desktop");

    // Name= (else the id without ".desktop"), the id, and the entry's icon;
    // none for the excluded id.
    static std::optional<MeetingApp> fromApplication(
        const DesktopApplication& application, const std::optional<QString>& excluding);
    // The native clients, by the desktop-file id their Linux packages install.
    static const std::map<MeetingPlatform, Known>& knownApps();
    // The applications that open web links, this one left out, by name.
    static QList<MeetingApp> browserApps(DesktopApplications& applications);
    // The platform's native client when installed, then the browsers.
    static QList<MeetingApp> candidates(MeetingPlatform platform, DesktopApplications& applications);

    friend bool operator==(const MeetingApp& a, const MeetingApp& b) { return a.id == b.id; }
};

inline size_t qHash(const MeetingApp& app, size_t seed = 0) { return qHash(app.id, seed); }

} // namespace corvane
