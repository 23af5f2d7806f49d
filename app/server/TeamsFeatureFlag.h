#pragma once

#include <QObject>

namespace corvane {

class UserDefaults;

// Whether the team-workspaces feature is on: beta participation and the
// user's own teams switch, recomputed whenever the defaults change. Observers
// hear only real changes. Main thread.
class TeamsFeatureFlag : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool isEnabled READ isEnabled WRITE setIsEnabled NOTIFY isEnabledChanged)
public:
    explicit TeamsFeatureFlag(UserDefaults& defaults, QObject* parent = nullptr);

    // Over the standard defaults; lives for the whole process.
    static TeamsFeatureFlag& shared();

    bool isEnabled() const { return m_isEnabled; }
    // A written value holds until the next change of the defaults.
    void setIsEnabled(bool enabled);

Q_SIGNALS:
    void isEnabledChanged(bool enabled);

private:
    void recompute();

    UserDefaults& m_defaults;
    bool m_isEnabled = false;
};

} // namespace corvane
