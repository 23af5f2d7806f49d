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
