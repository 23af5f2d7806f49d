#include "core/calendar/MeetingLinkDetector.h"

#include <QRegularExpression>

namespace corvane::MeetingLinkDetector {

const std::array<const char*, 24> meetingLinkHosts {
    "facetime.apple.com",
    "meet.google.com",
    // Without a top-level domain, so every one of the work service's domains matches.
    "teams.microsoft",
    "teams.live.com",
    "zoom.us",
    "zoomgov.com",
    "webex.com",
    "preply.com",
    "italki.com",
    "cambly.com",
    "verbling.com",
    "gotomeeting.com",
    "whereby.com",
    "around.co",
    "gather.town",
    "discord.gg",
    "discord.com",
    "slack.com/call",
    "meet.jit.si",
    "tuple.app",
    "pop.com",
    "loom.com/share",
    "cal.com",
    "calendly.com",
};

const std::array<const char*, 12> meetingLinkPaths {
    "/room/",
    "/t-room/",
    "/meet/",
    "/meeting/",
    "/join/",
    "/call/",
    "/conference/",
    "/video/",
    "/live/",
    "/session/",
    "/classroom/",
    "/webinar/",
};

const std::array<const char*, 3> meetingLinkPatterns {
    R"(https?://[^\s<>"'\])]*)",
    R"(facetime://[^\s<>"'\])]*)",
    R"(facetime-audio://[^\s<>"'\])]*)",
};

namespace {

const QRegularExpression& hrefPattern()
{
    static const QRegularExpression pattern(QStringLiteral(R"(href=["']([^"']+)["'])"));
    return pattern;
}

const std::array<QRegularExpression, 3>& linkExpressions()
{
    static const std::array<QRegularExpression, 3> expressions = [] {
        std::array<QRegularExpression, 3> out;
        for (size_t i = 0; i < meetingLinkPatterns.size(); ++i)
            out[i] = QRegularExpression(
                QString::fromLatin1(meetingLinkPatterns[i]), QRegularExpression::CaseInsensitiveOption);
        return out;
    }();
    return expressions;
}

} // namespace

bool isMeetingLink(const QString& text)
{
    if (text.startsWith(QLatin1String("facetime://")) || text.startsWith(QLatin1String("facetime-audio://")))
        return true;
    const QString lower = text.toLower();
    for (const char* host : meetingLinkHosts) {
        if (lower.contains(QLatin1String(host)))
            return true;
    }
    for (const char* path : meetingLinkPaths) {
        if (lower.contains(QLatin1String(path)))
            return true;
    }
    return false;
}

std::optional<QString> extractMeetingLink(const QString& text)
{
    for (const QRegularExpression& expression : linkExpressions()) {
        if (!expression.isValid())
            continue;
        auto matches = expression.globalMatch(text);
        while (matches.hasNext()) {
            QString link = matches.next().captured(0);
            while (
                link.endsWith(QLatin1Char('.')) || link.endsWith(QLatin1Char(',')) || link.endsWith(QLatin1Char(';')))
                link.chop(1);
            if (isMeetingLink(link))
                return link;
        }
    }

    const QRegularExpressionMatch href = hrefPattern().match(text);
    if (!href.hasMatch())
        return std::nullopt;
    const QString matched = href.captured(0);
    qsizetype first = matched.indexOf(QLatin1Char('"'));
    if (first < 0)
        first = matched.indexOf(QLatin1Char('\''));
    qsizetype last = matched.lastIndexOf(QLatin1Char('"'));
    if (last < 0)
        last = matched.lastIndexOf(QLatin1Char('\''));
    if (first < 0 || last < 0 || first >= last)
        return std::nullopt;
    const QString value = matched.mid(first + 1, last - first - 1);
    if (isMeetingLink(value))
        return value;
    return std::nullopt;
}

} // namespace corvane::MeetingLinkDetector
