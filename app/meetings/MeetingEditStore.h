#pragma once

#include "app/models/MeetingItem.h"

#include <QObject>
#include <QVariantMap>

namespace corvane {

class UserDefaults;

// What the user changed on a meeting of the history (its tags, favourite
// flag and summary), kept in user defaults by meeting id. The history is
// read from the server afresh each time; these edits are laid over it. Only
// fields the user changed are stored, so the server's text shows until the
// summary is edited. Main thread.
class MeetingEditStore : public QObject {
    Q_OBJECT
public:
    inline static const QString editsKey = QStringLiteral("meetings.edits");

    // The store over the standard user defaults, made on first use.
    static MeetingEditStore& shared();

    explicit MeetingEditStore(UserDefaults& defaults, QObject* parent = nullptr);

    // The meeting with the user's edits laid over it.
    MeetingItem applied(MeetingItem meeting) const;

    void setTags(const QUuid& meetingId, const QSet<QUuid>& tagIds);
    void setFavorite(const QUuid& meetingId, bool isFavorite);
    void setSummary(const QUuid& meetingId, const QString& summary);

Q_SIGNALS:
    void changed(const QUuid& meetingId);

private:
    void write(const QUuid& meetingId, const QString& field, const QVariant& value);

    UserDefaults& m_defaults;
};

} // namespace corvane
