#include "app/meetings/MeetingEditStore.h"

#include "core/telemetry/Log.h"
#include "core/util/UuidString.h"
#include "platform/defaults/UserDefaults.h"

namespace corvane {

namespace {

const QString tagIdsField = QStringLiteral("tagIds");
const QString favoriteField = QStringLiteral("isFavorite");
const QString summaryField = QStringLiteral("summary");

} // namespace

MeetingEditStore& MeetingEditStore::shared()
{
    static MeetingEditStore* store = new MeetingEditStore(UserDefaults::standard());
    return *store;
}

MeetingEditStore::MeetingEditStore(UserDefaults& defaults, QObject* parent)
    : QObject(parent)
    , m_defaults(defaults)
{
}

MeetingItem MeetingEditStore::applied(MeetingItem meeting) const
{
    const QVariantMap entry
        = m_defaults.dictionary(editsKey).value_or(QVariantMap()).value(uuidString(meeting.id)).toMap();
    // A field of another type than written is left out, not guessed at.
    const QVariant tags = entry.value(tagIdsField);
    if (tags.typeId() == QMetaType::QVariantList) {
        QSet<QUuid> ids;
        for (const QVariant& id : tags.toList()) {
            const QUuid uuid = QUuid::fromString(id.toString());
            if (!uuid.isNull())
                ids.insert(uuid);
        }
        meeting.tagIds = ids;
    }
    const QVariant favorite = entry.value(favoriteField);
    if (favorite.typeId() == QMetaType::Bool)
        meeting.isFavorite = favorite.toBool();
    const QVariant summary = entry.value(summaryField);
    if (summary.typeId() == QMetaType::QString)
        meeting.summary = summary.toString();
    return meeting;
}

void MeetingEditStore::setTags(const QUuid& meetingId, const QSet<QUuid>& tagIds)
{
    QStringList sorted;
    for (const QUuid& id : tagIds)
        sorted << uuidString(id);
    sorted.sort();
    write(meetingId, tagIdsField, QVariant(QVariantList(sorted.begin(), sorted.end())));
}

void MeetingEditStore::setFavorite(const QUuid& meetingId, bool isFavorite)
{
    write(meetingId, favoriteField, QVariant(isFavorite));
}

void MeetingEditStore::setSummary(const QUuid& meetingId, const QString& summary)
{
    write(meetingId, summaryField, QVariant(summary));
}

void MeetingEditStore::write(const QUuid& meetingId, const QString& field, const QVariant& value)
{
    std::optional<QVariantMap> all = m_defaults.dictionary(editsKey);
    if (!all && m_defaults.contains(editsKey)) {
        // Someone else's value under our key: set it aside rather than lose it.
        qCWarning(Log::storage()).noquote() << editsKey << "holds no dictionary; keeping it beside the edits";
        m_defaults.setValue(editsKey + QStringLiteral(".unreadable"), m_defaults.value(editsKey));
    }
    QVariantMap edits = all.value_or(QVariantMap());
    const QString key = uuidString(meetingId);
    QVariantMap entry = edits.value(key).toMap();
    entry.insert(field, value);
    edits.insert(key, entry);
    m_defaults.setDictionary(editsKey, edits);
    Q_EMIT changed(meetingId);
}

} // namespace corvane
