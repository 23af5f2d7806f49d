#include "app/overlay/DictationPillPosition.h"

#include <cmath>

namespace corvane::DictationPillPosition {

namespace {

std::optional<double> number(const QVariantMap& map, const char* name)
{
    const QVariant value = map.value(QString::fromLatin1(name));
    switch (value.userType()) {
    case QMetaType::Double:
    case QMetaType::Float:
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::UInt:
    case QMetaType::ULongLong: {
        // A place that is no point on a screen counts as none.
        const double number = value.toDouble();
        return std::isfinite(number) ? std::optional(number) : std::nullopt;
    }
    default:
        return std::nullopt;
    }
}

// Low edge first, then the high edge: a panel larger than the area ends with
// its far edge on the area's far edge.
double clampOffset(double offset, double span, double size)
{
    if (offset <= 0)
        offset = 0;
    if (span - size < offset)
        offset = span - size;
    return offset;
}

} // namespace

QPoint restore(const QRect& available, const QSize& panel, const std::optional<QVariantMap>& stored)
{
    const double width = available.width();
    const double height = available.height();
    const double bottom = available.y() + height;
    if (stored) {
        const auto x = number(*stored, "x");
        const auto y = number(*stored, "y");
        const auto sw = number(*stored, "sw");
        const auto sh = number(*stored, "sh");
        if (x && y && sw && sh && *sw > 0 && *sh > 0 && std::abs(width - *sw) < 2 && std::abs(height - *sh) < 2) {
            const double left = available.x() + clampOffset(*x, width, panel.width());
            const double up = clampOffset(*y, height, panel.height());
            return QPoint(int(std::lround(left)), int(std::lround(bottom - panel.height() - up)));
        }
    }
    const double left = available.x() + width / 2 - panel.width() / 2.0;
    return QPoint(int(std::lround(left)), int(std::lround(bottom - bottomMargin - panel.height())));
}

std::optional<QVariantMap> save(const QRect& available, const QPoint& topLeft, const QSize& panel)
{
    if (available.width() <= 0 || available.height() <= 0)
        return std::nullopt;
    const double bottom = available.y() + double(available.height());
    return QVariantMap {
        { QStringLiteral("x"), double(topLeft.x() - available.x()) },
        { QStringLiteral("y"), bottom - (topLeft.y() + panel.height()) },
        { QStringLiteral("sw"), double(available.width()) },
        { QStringLiteral("sh"), double(available.height()) },
    };
}

} // namespace corvane::DictationPillPosition
