#pragma once

#include <QString>

#include <map>
#include <memory>
#include <optional>
#include <variant>
#include <vector>

namespace corvane {

class JSONValue;

// Object keys in code-point order, which is also the byte order of their UTF-8
// form; QString's own operator< orders UTF-16 units and puts astral characters
// before U+E000..U+FFFF.
struct JSONKeyLess {
    bool operator()(const QString& a, const QString& b) const;
};

using JSONArray = std::vector<JSONValue>;
using JSONObject = std::map<QString, JSONValue, JSONKeyLess>;

// Any JSON value, with integers and floating-point numbers kept apart: a number
// read from digits alone stays an integer and one with a fraction or exponent
// a double, so each is written back as it came.
class JSONValue {
public:
    // The cases in their fixed order.
    enum class Type { Bool, Int, Double, String, Array, Object, Null };

    JSONValue() = default; // null
    JSONValue(std::nullptr_t) { }
    JSONValue(bool value)
        : m_value(value)
    {
    }
    JSONValue(int value)
        : m_value(qint64(value))
    {
    }
    JSONValue(qint64 value)
        : m_value(value)
    {
    }
    JSONValue(double value)
        : m_value(value)
    {
    }
    JSONValue(QString value)
        : m_value(std::move(value))
    {
    }
    JSONValue(const char* utf8)
        : m_value(QString::fromUtf8(utf8))
    {
    }
    JSONValue(JSONArray array);
    JSONValue(JSONObject object);
    // No implicit conversion from pointers other than strings.
    JSONValue(const void*) = delete;

    Type type() const { return Type(m_value.index()); }
    bool isNull() const { return type() == Type::Null; }
    bool isBool() const { return type() == Type::Bool; }
    bool isInt() const { return type() == Type::Int; }
    bool isDouble() const { return type() == Type::Double; }
    bool isString() const { return type() == Type::String; }
    bool isArray() const { return type() == Type::Array; }
    bool isObject() const { return type() == Type::Object; }

    // The payload of the matching case; a neutral value (false, 0, empty) for
    // any other case. toInt also takes a whole Double within 64 bits, as
    // toInteger does.
    bool toBool() const;
    qint64 toInt() const;
    double toDouble() const;
    QString toString() const;
    const JSONArray& toArray() const;
    const JSONObject& toObject() const;
    // An Int, or a Double that is whole and within 64 bits: peers may send a
    // count as 5.0. Nothing for anything else.
    std::optional<qint64> toInteger() const;

    // The member `key` of an object, or nullptr (also for non-objects).
    const JSONValue* find(const QString& key) const;

    // Same case and equal payloads; an Int never equals a Double.
    friend bool operator==(const JSONValue& a, const JSONValue& b);

private:
    // Containers are shared and never changed after construction, so copies
    // of large values stay cheap.
    std::variant<bool, qint64, double, QString, std::shared_ptr<const JSONArray>, std::shared_ptr<const JSONObject>,
        std::monostate>
        m_value { std::monostate {} };
};

} // namespace corvane
