/*
 * Converts a drawn area between global coordinates and fractions of its screen, and stores those
 * fractions as JSON. Drawing goes through clipping and a size check before division by the
 * screen's frame; showing it again multiplies by the frame of the day. Bad input of either kind
 * gives an empty optional, never an exception.
 */
#include "app/screen-recording/RememberedScreenRecordingArea.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <cmath>
#include <limits>

namespace corvane {

namespace {

// A value that is no array becomes an empty one in toArray, and strings or nulls inside a pair are
// refused rather than read as 0.
std::optional<std::pair<double, double>> numberPair(const QJsonValue& value)
{
    const QJsonArray pair = value.toArray();
    if (!value.isArray() || pair.size() != 2 || !pair.at(0).isDouble() || !pair.at(1).isDouble())
        return std::nullopt;
    return std::pair { pair.at(0).toDouble(), pair.at(1).toDouble() };
}

} // namespace

std::optional<RememberedScreenRecordingArea> RememberedScreenRecordingArea::fromScreenRect(
    const ScreenRecordingDisplayConfiguration& screen, const QRectF& rect)
{
    const QRectF frame = screen.frame;
    // Written as !(x > 0) so that a NaN side is refused too, before it is divided by.
    if (screen.displayID == 0 || !(frame.width() > 0) || !(frame.height() > 0))
        return std::nullopt;
    // A drag up or to the left gives negative sizes, which normalized() turns round. The minimum
    // applies after clipping: a 100 point wide area with 10 points on the screen is refused.
    const QRectF clipped = rect.normalized().intersected(frame);
    if (clipped.isEmpty() || clipped.width() < minimumSide || clipped.height() < minimumSide)
        return std::nullopt;
    // On a 1920x1080 frame at (1920, 0), the rect (2400, 270, 960, 540) becomes (0.25, 0.25, 0.5,
    // 0.5); rectOn puts that at (640, 360, 1280, 720) on a 2560x1440 frame at the origin.
    return RememberedScreenRecordingArea { screen.displayID,
        QRectF((clipped.x() - frame.x()) / frame.width(), (clipped.y() - frame.y()) / frame.height(),
            clipped.width() / frame.width(), clipped.height() / frame.height()) };
}

QRectF RememberedScreenRecordingArea::rectOn(const QRectF& frame) const
{
    const QRectF& n = normalizedRect;
    return QRectF(frame.x() + n.x() * frame.width(), frame.y() + n.y() * frame.height(), n.width() * frame.width(),
        n.height() * frame.height());
}

QByteArray RememberedScreenRecordingArea::toJson() const
{
    QJsonObject object;
    object.insert(QStringLiteral("displayID"), qint64(displayID));
    object.insert(QStringLiteral("normalizedRect"),
        QJsonArray { QJsonArray { normalizedRect.x(), normalizedRect.y() },
            QJsonArray { normalizedRect.width(), normalizedRect.height() } });
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

std::optional<RememberedScreenRecordingArea> RememberedScreenRecordingArea::fromJson(const QByteArray& json)
{
    QJsonParseError error {};
    const QJsonDocument document = QJsonDocument::fromJson(json, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    const QJsonObject object = document.object();
    const QJsonValue id = object.value(QStringLiteral("displayID"));
    if (!id.isDouble())
        return std::nullopt;
    const double number = id.toDouble();
    // Keeps the cast below in range: -1, 3.5 and 4294967296 are refused. A double holds every
    // 32-bit number exactly.
    if (number < 0 || number > double(std::numeric_limits<std::uint32_t>::max()) || number != std::floor(number))
        return std::nullopt;
    const QJsonArray rect = object.value(QStringLiteral("normalizedRect")).toArray();
    if (rect.size() != 2)
        return std::nullopt;
    const auto origin = numberPair(rect.at(0));
    const auto size = numberPair(rect.at(1));
    if (!origin || !size)
        return std::nullopt;
    return RememberedScreenRecordingArea { std::uint32_t(number),
        QRectF(origin->first, origin->second, size->first, size->second) };
}

} // namespace corvane
