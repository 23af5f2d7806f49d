#pragma once

#include <QDateTime>
#include <QHash>
#include <QMutex>
#include <QObject>
#include <QVariant>

#include <optional>

namespace corvane {

// A typed key-value store kept as one JSON file per suite under
// $XDG_CONFIG_HOME/<bundle identifier>/. Values keep their type: reading a key
// as another type gives "absent". Writes go to disk at once, atomically.
//
// Stored types: bool, integer (qint64), double, string, data (bytes), date,
// array (QVariantList) and dictionary (QVariantMap) of these.
class UserDefaults : public QObject {
    Q_OBJECT
public:
    // The standard suite of the running program.
    static UserDefaults& standard();
    // A named suite; nullptr when the name cannot be a file name.
    static UserDefaults* suite(const QString& name);
    // Forget cached suites so the next call re-reads the files (tests change
    // $XDG_CONFIG_HOME between cases).
    static void resetForTesting();

    // A suite kept at an explicit file.
    explicit UserDefaults(QString filePath, QObject* parent = nullptr);

    QString filePath() const { return m_path; }

    bool contains(const QString& key) const;
    QStringList keys() const;
    // The stored value whatever its type; invalid when absent.
    QVariant value(const QString& key) const;

    std::optional<bool> boolValue(const QString& key) const;
    std::optional<qint64> integer(const QString& key) const;
    std::optional<double> doubleValue(const QString& key) const;
    std::optional<QString> string(const QString& key) const;
    std::optional<QByteArray> data(const QString& key) const;
    std::optional<QDateTime> date(const QString& key) const;
    std::optional<QVariantList> array(const QString& key) const;
    std::optional<QVariantMap> dictionary(const QString& key) const;

    void setBool(const QString& key, bool value);
    void setInteger(const QString& key, qint64 value);
    void setDouble(const QString& key, double value);
    void setString(const QString& key, const QString& value);
    void setData(const QString& key, const QByteArray& value);
    void setDate(const QString& key, const QDateTime& value);
    void setArray(const QString& key, const QVariantList& value);
    void setDictionary(const QString& key, const QVariantMap& value);
    // Any value of the stored types; false (and nothing written) for others.
    bool setValue(const QString& key, const QVariant& value);
    // Does nothing (no write, no signal) when the key is absent.
    void remove(const QString& key);

    // Re-read the file, picking up another process's writes.
    void reload();

    // While one lives, what is set or removed is held in memory (and read
    // back as set) and written once when the last one ends: each write waits
    // for the disk, and a launch sets a dozen values. Another process sees
    // them only then.
    class WriteBatch {
    public:
        explicit WriteBatch(UserDefaults& defaults);
        ~WriteBatch();
        WriteBatch(const WriteBatch&) = delete;
        WriteBatch& operator=(const WriteBatch&) = delete;

    private:
        UserDefaults& m_defaults;
    };

Q_SIGNALS:
    void changed(const QString& key);

private:
    void loadLocked();
    void readFileLocked();
    void refreshLocked();
    void endBatch();
    void storeLocked(const QString& key, const QVariant& value);
    bool writeLocked();
    std::optional<QVariant> typed(const QString& key, int metaType) const;

    QString m_path;
    mutable QMutex m_mutex;
    QVariantMap m_values;
    QByteArray m_loadedSignature;
    bool m_loaded = false;
    int m_batches = 0;
    // Set (or, when none, removed) in a batch and not written yet.
    QHash<QString, std::optional<QVariant>> m_unwritten;
};

} // namespace corvane
