#include "app/models/TimestampText.h"

#include "core/async/Clock.h"
#include "core/telemetry/ISO8601.h"
#include "core/util/LocalizedText.h"

#include <QRegularExpression>

#include <unicode/datefmt.h>
#include <unicode/dtptngen.h>
#include <unicode/smpdtfmt.h>

#include <memory>

namespace corvane {

QString IsoDateFormatter::string(const QDateTime& date) const
{
    if (!m_fractional)
        return ISO8601::format(date);
    return date.toUTC().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz")) + u'Z';
}

std::optional<QDateTime> IsoDateFormatter::date(const QString& text) const
{
    if (!m_fractional)
        return ISO8601::parse(text);
    // The whole-second form with the fraction taken out, which then adds back
    // its milliseconds (the first three digits).
    static const QRegularExpression fraction(QStringLiteral(R"(^(.{19})\.(\d{1,9})(\D.*)$)"));
    const QRegularExpressionMatch m = fraction.match(text);
    if (!m.hasMatch())
        return std::nullopt;
    const std::optional<QDateTime> whole = ISO8601::parse(m.captured(1) + m.captured(3));
    if (!whole)
        return std::nullopt;
    return whole->addMSecs((m.captured(2) + QStringLiteral("00")).left(3).toInt());
}

namespace {

QString toQString(const icu::UnicodeString& s)
{
    return QString::fromUtf16(reinterpret_cast<const char16_t*>(s.getBuffer()), s.length());
}

UDate toUDate(const QDateTime& date) { return UDate(date.toMSecsSinceEpoch()); }

// Hours (12- or 24-hour as the locale has it) and minutes.
QString timeOfDay(const QDateTime& date)
{
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::DateTimePatternGenerator> generator(
        icu::DateTimePatternGenerator::createInstance(icu::Locale::getDefault(), status));
    if (U_FAILURE(status))
        return date.toLocalTime().toString(QStringLiteral("HH:mm"));
    const icu::UnicodeString pattern = generator->getBestPattern(icu::UnicodeString("jm"), status);
    icu::SimpleDateFormat format(pattern, icu::Locale::getDefault(), status);
    if (U_FAILURE(status))
        return date.toLocalTime().toString(QStringLiteral("HH:mm"));
    icu::UnicodeString out;
    format.format(toUDate(date), out);
    return toQString(out);
}

QString numericDate(const QDateTime& date)
{
    std::unique_ptr<icu::DateFormat> format(
        icu::DateFormat::createDateInstance(icu::DateFormat::kShort, icu::Locale::getDefault()));
    if (!format)
        return date.toLocalTime().date().toString(Qt::ISODate);
    icu::UnicodeString out;
    format->format(toUDate(date), out);
    return toQString(out);
}

} // namespace

QString shortRelativeTimestamp(const QDateTime& date) { return shortRelativeTimestamp(date, Clock::system()); }

QString shortRelativeTimestamp(const QDateTime& date, const Clock& clock)
{
    const QDate day = date.toLocalTime().date();
    const QDate today = clock.now().toLocalTime().date();
    if (day == today)
        return timeOfDay(date);
    if (day == today.addDays(-1))
        return localizedKey("other.yesterday", "Yesterday") + QStringLiteral(", ") + timeOfDay(date);
    return numericDate(date);
}

} // namespace corvane
