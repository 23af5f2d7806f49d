/*
 * Implements the accessors, key order and equality of JSONValue on top of its variant. Accessors
 * test for the wanted case and fall back to a neutral value instead of failing, so a reader can
 * chain them over data of unexpected shape. Containers come back by reference, either to the
 * shared payload or to a static empty one.
 */
#include "core/json/JSONValue.h"

#include <cmath>

namespace corvane {

namespace {

// Moves surrogates above U+E000..U+FFFF so that comparing UTF-16 units gives
// code-point order.
inline char32_t codePointRank(char16_t unit)
{
    // The two shifts swap the blocks without overlap: U+E000..U+FFFF lands on 0xD800..0xF7FF and
    // surrogates on 0xF800..0xFFFF. So U+FFFF (0xF7FF) sorts before U+10000, whose first unit
    // 0xD800 becomes 0xF800.
    if (unit >= 0xE000)
        return char32_t(unit) - 0x800;
    if (unit >= 0xD800)
        return char32_t(unit) + 0x2000;
    return unit;
}

const JSONArray& emptyArray()
{
    // Lives until the program ends, so toArray can return a reference even when the value holds no
    // array.
    static const JSONArray empty;
    return empty;
}

const JSONObject& emptyObject()
{
    static const JSONObject empty;
    return empty;
}

} // namespace

bool JSONKeyLess::operator()(const QString& a, const QString& b) const
{
    const qsizetype n = std::min(a.size(), b.size());
    const char16_t* pa = reinterpret_cast<const char16_t*>(a.constData());
    const char16_t* pb = reinterpret_cast<const char16_t*>(b.constData());
    // The first differing unit decides; when one key is a prefix of the other, the shorter sorts
    // first.
    for (qsizetype i = 0; i < n; ++i) {
        if (pa[i] != pb[i])
            return codePointRank(pa[i]) < codePointRank(pb[i]);
    }
    return a.size() < b.size();
}

JSONValue::JSONValue(JSONArray array)
    : m_value(std::make_shared<const JSONArray>(std::move(array)))
{
}

JSONValue::JSONValue(JSONObject object)
    : m_value(std::make_shared<const JSONObject>(std::move(object)))
{
}

bool JSONValue::toBool() const
{
    const bool* value = std::get_if<bool>(&m_value);
    return value && *value;
}

// A result of 0 may also mean that there is no integer here; use toInteger where that matters.
qint64 JSONValue::toInt() const { return toInteger().value_or(0); }

std::optional<qint64> JSONValue::toInteger() const
{
    if (const qint64* value = std::get_if<qint64>(&m_value))
        return *value;
    if (const double* value = std::get_if<double>(&m_value)) {
        // Only values inside the 64-bit range reach the cast.
        if (std::isfinite(*value) && std::trunc(*value) == *value && *value >= -0x1p63 && *value < 0x1p63)
            return qint64(*value);
    }
    return std::nullopt;
}

double JSONValue::toDouble() const
{
    if (const double* value = std::get_if<double>(&m_value))
        return *value;
    if (const qint64* value = std::get_if<qint64>(&m_value))
        return double(*value);
    return 0.0;
}

QString JSONValue::toString() const
{
    const QString* value = std::get_if<QString>(&m_value);
    return value ? *value : QString();
}

const JSONArray& JSONValue::toArray() const
{
    const auto* value = std::get_if<std::shared_ptr<const JSONArray>>(&m_value);
    return value ? **value : emptyArray();
}

const JSONObject& JSONValue::toObject() const
{
    const auto* value = std::get_if<std::shared_ptr<const JSONObject>>(&m_value);
    return value ? **value : emptyObject();
}

// The pointer leads into the shared object, so it stays valid only while some JSONValue still
// holds that object.
const JSONValue* JSONValue::find(const QString& key) const
{
    const auto* object = std::get_if<std::shared_ptr<const JSONObject>>(&m_value);
    if (!object)
        return nullptr;
    const auto it = (*object)->find(key);
    return it == (*object)->end() ? nullptr : &it->second;
}

bool operator==(const JSONValue& a, const JSONValue& b)
{
    if (a.type() != b.type())
        return false;
    switch (a.type()) {
    case JSONValue::Type::Bool:
        return a.toBool() == b.toBool();
    case JSONValue::Type::Int:
        return a.toInt() == b.toInt();
    case JSONValue::Type::Double:
        // Plain double comparison: NaN differs from itself, and 0.0 equals -0.0.
        return a.toDouble() == b.toDouble();
    case JSONValue::Type::String:
        return a.toString() == b.toString();
    case JSONValue::Type::Array:
        // Compares element by element through this same operator, so nested values follow the same
        // rules.
        return a.toArray() == b.toArray();
    case JSONValue::Type::Object:
        return a.toObject() == b.toObject();
    case JSONValue::Type::Null:
        return true;
    }
    return false;
}

} // namespace corvane
