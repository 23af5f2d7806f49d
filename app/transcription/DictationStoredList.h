#pragma once

#include <QDateTime>
#include <QJsonArray>
#include <QJsonObject>
#include <QString>

#include <functional>
#include <optional>
#include <vector>

namespace corvane {

class UserDefaults;

// The dictation lists kept in the user defaults as JSON arrays of records,
// with dates as seconds since 2001-01-01 00:00:00 UTC.
namespace DictationStoredList {

double referenceSeconds(const QDateTime& date);
QDateTime fromReferenceSeconds(double seconds);

// The records stored under `key`, each read by `decode`; nothing when no
// array is stored. A record `decode` refuses is skipped with a log line
// naming `what`, so one bad record cannot take the others with it.
template <typename Record>
std::optional<std::vector<Record>> read(const UserDefaults& defaults, const QString& key, const char* what,
    const std::function<std::optional<Record>(const QJsonObject&)>& decode);

std::optional<QJsonArray> readArray(const UserDefaults& defaults, const QString& key);
void logSkipped(const char* what, qsizetype index);
void write(UserDefaults& defaults, const QString& key, const QJsonArray& array);

template <typename Record>
std::optional<std::vector<Record>> read(const UserDefaults& defaults, const QString& key, const char* what,
    const std::function<std::optional<Record>(const QJsonObject&)>& decode)
{
    const std::optional<QJsonArray> array = readArray(defaults, key);
    if (!array)
        return std::nullopt;
    std::vector<Record> records;
    for (qsizetype i = 0; i < array->size(); ++i) {
        std::optional<Record> record;
        if (array->at(i).isObject())
            record = decode(array->at(i).toObject());
        if (record)
            records.push_back(std::move(*record));
        else
            logSkipped(what, i);
    }
    return records;
}

} // namespace DictationStoredList

} // namespace corvane
