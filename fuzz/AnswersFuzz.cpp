// The other answers from the service, Google and the log intake, and the
// values inside them. The first byte picks the decoder; what a decoder
// accepts and its record writes again must decode to the same record.
#include "core/account/AuthClient.h"
#include "core/ai/AIRecords.h"
#include "core/calendar/CalendarEvent.h"
#include "core/calendar/GoogleAuthManager.h"
#include "core/calendar/corelayer/GoogleCalendarEvent.h"
#include "core/json/DecodingError.h"
#include "core/json/JSONCodec.h"
#include "core/sync/SyncNoteMerge.h"
#include "core/telemetry/RemoteLogger.h"
#include "core/telemetry/WireDate.h"
#include "core/transcription-types/APIError.h"
#include "core/transcription-types/TranscriptionResult.h"
#include "fuzz/FuzzTarget.h"

#include <cmath>

using namespace corvane;

namespace {

// Runs one decoding attempt and takes a DecodingError as a proper refusal of the input. Other
// exceptions pass through to the caller. Each decoder gets a call of its own, so that a refusal by
// one does not keep the same bytes from the next.
template <typename Decode> void tolerate(Decode decode)
{
    try {
        decode();
    } catch (const DecodingError&) {
    }
}

void transcription(const QByteArray& body)
{
    tolerate([&] {
        const TranscriptionResult result = TranscriptionResult::decode(body);
        FUZZ_CHECK(TranscriptionResult::decode(result.toJson()) == result);
    });
    tolerate([&] {
        const QList<StoredSegment> segments = StoredSegment::decodeList(body);
        FUZZ_CHECK(StoredSegment::decodeList(StoredSegment::encodeList(segments)) == segments);
    });
}

void tokens(const QByteArray& body)
{
    tolerate([&] {
        const TokenResponse tokens = TokenResponse::decode(body);
        const TokenResponse again = TokenResponse::decode(tokens.encode());
        // Only the two tokens are compared, not the other fields of the response.
        FUZZ_CHECK(again.accessToken == tokens.accessToken && again.refreshToken == tokens.refreshToken);
    });
    tolerate([&] { (void)GoogleTokenResponse::decode(body); });
    tolerate([&] { (void)GoogleRefreshResponse::decode(body); });
}

void calendar(const QByteArray& body)
{
    tolerate([&] {
        // A response without items counts as an empty list. value_or returns the list by value, so
        // the loop keeps it alive after the temporary response is gone. The calls in the body run
        // the date and link code on whatever strings the decoder let through.
        for (const CalendarEvent& event :
            CalendarEventsResponse::decode(body).items.value_or(QList<CalendarEvent> {})) {
            (void)event.startDate();
            (void)event.meetingLink();
        }
    });
    tolerate([&] {
        const auto events = CoreCalendar::GoogleCalendarEventsResponse::decode(body).items;
        for (const CoreCalendar::GoogleCalendarEvent& event :
            events.value_or(QList<CoreCalendar::GoogleCalendarEvent> {})) {
            (void)event.startDate();
            (void)event.meetingLink();
        }
    });
}

void ai(const QByteArray& body)
{
    tolerate([&] { (void)SummaryStyle::decodeList(body); });
    tolerate([&] { (void)AISummaryJobResponse::decode(body); });
    tolerate([&] { (void)AISummaryStatusResponse::decode(body); });
    tolerate([&] { (void)AIFlashcardsJobResponse::decode(body); });
    tolerate([&] { (void)AIConversationResponse::decodeList(body); });
    tolerate([&] { (void)AIMessageResponse::decodeList(body); });
    tolerate([&] { (void)AIChatResponse::decode(body); });
    tolerate([&] { (void)AIYouTubeTranscriptResponse::decode(body); });
    tolerate([&] { (void)AxiomIngestResult::decode(body); });
}

// These parsers report a refusal as an empty optional, so the calls are not wrapped in tolerate
// and an exception from them would leave this function.
void values(const QByteArray& body)
{
    if (const std::optional<double> delay = APIError::parseRetryAfter(body))
        FUZZ_CHECK(std::isfinite(*delay) && *delay >= 0 && *delay <= 60);

    // A date read, written and read again is the same instant.
    const QString text = QString::fromUtf8(body);
    if (const std::optional<QDateTime> date = WireDate::parse(text)) {
        FUZZ_CHECK(date->isValid());
        // An empty result differs from `date`, so this also demands that parse accepts what format
        // wrote. QDateTime compares instants, so another offset for the same moment is no
        // difference.
        FUZZ_CHECK(WireDate::parse(WireDate::format(*date)) == date);
    }
    if (const std::optional<JSONValue> value = parseJSON(body))
        (void)WireDate::fromJSON(*value);

    // Only Base64 with padding is data: written again it has the same length
    // and gives the same bytes (bits past the last byte may differ).
    if (const std::optional<QByteArray> rtf = SyncNoteMerge::decodeRTF(text)) {
        const QString again = QString::fromLatin1(rtf->toBase64());
        // The length is compared instead of the text because "QQ==" and "QR==" both stand for the
        // single byte 0x41, and toBase64 writes only the first form.
        FUZZ_CHECK(again.size() == text.size());
        FUZZ_CHECK(SyncNoteMerge::decodeRTF(again) == rtf);
    }
}

} // namespace

CORVANE_FUZZ_TARGET(answers)
{
    // Without a first byte there is nothing to choose by, and front() and sliced(1) both need one.
    if (data.isEmpty())
        return;
    const QByteArray body = data.sliced(1).toByteArray();
    // The cast keeps the remainder from going negative where char is signed: byte 0xFF gives 255 %
    // 5 = 0, not -1, which would land in the default branch. The default thus stands for remainder
    // 4 alone. Changing the divisor or the order of the cases sends existing inputs to other
    // decoders.
    switch (uchar(data.front()) % 5) {
    case 0:
        transcription(body);
        break;
    case 1:
        tokens(body);
        break;
    case 2:
        calendar(body);
        break;
    case 3:
        ai(body);
        break;
    default:
        values(body);
        break;
    }
}
