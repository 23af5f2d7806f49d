#pragma once

#include "core/json/JSONValue.h"

#include <QList>
#include <QString>

#include <map>

namespace corvane {

class CodingPath;

// A free-form JSON value of any shape but null. Numbers are kept as doubles,
// so an integer in the answer equals the same value written with a fraction.
class AnyJSON {
public:
    // The cases in their fixed order; the hash mixes in a case's position.
    enum class Kind { string, number, object, array, boolean };
    using Object = std::map<QString, AnyJSON, JSONKeyLess>;
    using Array = QList<AnyJSON>;

    AnyJSON() = default; // the empty string
    static AnyJSON string(QString value);
    static AnyJSON number(double value);
    static AnyJSON object(const Object& members);
    static AnyJSON array(const Array& elements);
    static AnyJSON boolean(bool value);

    Kind kind() const;
    // The payload of the matching case; a neutral value for any other case.
    QString toString() const { return m_value.toString(); }
    double toNumber() const { return m_value.toDouble(); }
    bool toBool() const { return m_value.toBool(); }
    Object toObject() const;
    Array toArray() const;

    // Fails with "Invalid JSON value." where a null is met, at any depth.
    static AnyJSON decode(const JSONValue& value, const CodingPath& path);
    // Whole numbers go out as integers, as they came in.
    JSONValue encode() const;

    friend bool operator==(const AnyJSON& a, const AnyJSON& b) { return a.m_value == b.m_value; }

private:
    explicit AnyJSON(JSONValue value)
        : m_value(std::move(value))
    {
    }
    JSONValue m_value { QString() };

    friend size_t qHash(const AnyJSON& value, size_t seed);
};

size_t qHash(const AnyJSON& value, size_t seed = 0);

} // namespace corvane
