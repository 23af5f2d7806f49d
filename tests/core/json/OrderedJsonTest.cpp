/*
 * Holds compactJson and appendCompactJson to the exact bytes QJsonDocument writes in compact form,
 * so Qt is the reference and no expected text is spelled out. Both tests get their expectation
 * from qtJson. One passes ready QJsonValues, the other appends plain doubles, integers and strings
 * to a buffer.
 */
#include "core/json/OrderedJson.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <gtest/gtest.h>

#include <limits>

using namespace corvane;

namespace {

// What Qt's own writer makes of one value.
QByteArray qtJson(const QJsonValue& value)
{
    // QJsonDocument takes an array or object at the top, so the value travels in a one-element
    // array and the brackets are cut off again: [true] is 6 bytes, and mid(1, 4) gives true.
    const QByteArray wrapped = QJsonDocument(QJsonArray { value }).toJson(QJsonDocument::Compact);
    return wrapped.mid(1, wrapped.size() - 2);
}

} // namespace

TEST(OrderedJson, ScalarsMatchQtsWriter)
{
    const QJsonValue values[] = {
        QJsonValue(),
        QJsonValue(true),
        QJsonValue(false),
        QJsonValue(0),
        QJsonValue(-7),
        QJsonValue(qint64(9007199254740993)),
        QJsonValue(std::numeric_limits<qint64>::max()),
        QJsonValue(1.0),
        QJsonValue(-2.5),
        QJsonValue(0.1),
        QJsonValue(1e-7),
        QJsonValue(6.02214076e23),
        QJsonValue(1e300),
        QJsonValue(std::numeric_limits<double>::infinity()),
        QJsonValue(std::numeric_limits<double>::quiet_NaN()),
        QJsonValue(QString()),
        QJsonValue(QStringLiteral("plain text")),
        QJsonValue(QStringLiteral("Caf\u00e9 \u65e5\u672c")),
        QJsonValue(QString::fromUcs4(U"emoji \U0001F600")),
        QJsonValue(QStringLiteral("quote \" and \\ backslash")),
        QJsonValue(QStringLiteral("tab\tline\nbell\a")),
        QJsonValue(QString(QChar(0xD800))), // a lone surrogate
        QJsonValue(QStringLiteral("del \x7f")),
    };
    for (const QJsonValue& value : values)
        EXPECT_EQ(compactJson(value), qtJson(value)) << qtJson(value).toStdString();
}

TEST(OrderedJson, AppendedScalarsMatchQtsWriter)
{
    const double doubles[] = { 0.0, -0.0, 1.0, -2.5, 0.1, 1e-7, 6.02214076e23, 9007199254740992.0, 1e300,
        std::numeric_limits<double>::infinity(), std::numeric_limits<double>::quiet_NaN() };
    for (const double value : doubles) {
        // Starting from a non-empty buffer proves that the call appends: -2.5 has to give x-2.5,
        // and a call that replaced the contents would lose the x.
        QByteArray out("x");
        appendCompactJson(out, value);
        EXPECT_EQ(out, "x" + qtJson(QJsonValue(value))) << value;
    }
    // The values sit on both sides of 2^53 = 9007199254740992. A double cannot hold
    // 9007199254740993, so an integer routed through one would come out changed.
    const qint64 integers[] = { 0, -7, 9007199254740991, 9007199254740992, -9007199254740992, 9007199254740993,
        std::numeric_limits<qint64>::max(), std::numeric_limits<qint64>::min() };
    for (const qint64 value : integers) {
        QByteArray out;
        appendCompactJson(out, value);
        EXPECT_EQ(out, qtJson(QJsonValue(value))) << value;
    }
    const QString texts[] = { QString(), QStringLiteral("plain"), QStringLiteral("Caf\u00e9"),
        QStringLiteral("quote \" and \\"), QStringLiteral("tab\t"), QString(QChar(0xD800)) };
    for (const QString& value : texts) {
        QByteArray out;
        appendCompactJson(out, value);
        EXPECT_EQ(out, qtJson(QJsonValue(value))) << value.toStdString();
    }
}
