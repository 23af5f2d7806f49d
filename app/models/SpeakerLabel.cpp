/*
 * Converts speaker labels to their display form, with both label shapes going through one strict
 * number parser that rejects anything left over.
 */
#include "app/models/SpeakerLabel.h"

#include <charconv>
#include <limits>
#include <optional>

namespace corvane {

std::optional<qint64> parseSignedDecimal(QStringView text)
{
    const QByteArray bytes = text.toLatin1();
    const char* begin = bytes.constData();
    const char* end = begin + bytes.size();
    // std::from_chars takes a minus but no plus, so the plus is skipped by hand; the check below
    // stops "+-5" from passing as -5.
    if (begin != end && *begin == '+') {
        ++begin;
        if (begin == end || *begin == '-')
            return std::nullopt;
    }
    qint64 value = 0;
    const auto [ptr, ec] = std::from_chars(begin, end, value);
    // Fails on empty text, on overflow and on trailing characters such as "12a".
    if (ec != std::errc() || ptr != end)
        return std::nullopt;
    return value;
}

std::optional<qint64> speakerNumber(const QString& label)
{
    static const QString speakerPrefix = QStringLiteral("speaker_");
    if (!label.startsWith(speakerPrefix))
        return std::nullopt;
    return parseSignedDecimal(QStringView(label).mid(speakerPrefix.size()));
}

QString displaySpeakerLabel(const QString& label)
{
    // The successor of the largest value does not fit; show it as the label.
    if (auto n = speakerNumber(label); n && *n < std::numeric_limits<qint64>::max())
        return QString::number(*n + 1);
    // The number is shown without adding one, and "S02" becomes "2"; "Sam" stays as it is.
    if (label.startsWith(u'S')) {
        if (auto n = parseSignedDecimal(QStringView(label).mid(1)))
            return QString::number(*n);
    }
    return label;
}

} // namespace corvane
