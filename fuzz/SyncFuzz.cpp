// Sync answers: a push answer decoded whole and a pull answer read in pieces
// as it arrives, its note changes a slice at a time, give the same records or
// the same error.
#include "core/json/DecodingError.h"
#include "core/sync/SyncResponse.h"
#include "fuzz/FuzzTarget.h"
#include "tests/support/SyncDescription.h"

using namespace corvane;

namespace {

QString pushed(const QByteArray& body)
{
    try {
        return test::described(SyncResponse::decode(body));
    } catch (const DecodingError& error) {
        return QStringLiteral("error: ") + error.description();
    }
}

QString pulled(QByteArrayView body, quint32 seed)
{
    try {
        SyncAnswerText::Reader reader;
        for (QByteArrayView piece : fuzz::pieces(body, seed))
            reader.append(piece);
        const SyncAnswerText answer = reader.finish();
        FUZZ_CHECK(reader.byteCount() == body.size());
        SyncResponse response = answer.head();
        FUZZ_CHECK(response.changes.isEmpty());
        const qsizetype slice = 1 + seed % 3;
        for (qsizetype from = 0; from < answer.changeCount(); from += slice)
            response.changes.append(answer.changes(from, from + slice));
        return test::described(response);
    } catch (const DecodingError& error) {
        return QStringLiteral("error: ") + error.description();
    }
}

} // namespace

CORVANE_FUZZ_TARGET(sync)
{
    const QByteArray body = data.toByteArray();
    const QString whole = pushed(body);
    FUZZ_CHECK(pulled(data, quint32(data.size())) == whole);
}
