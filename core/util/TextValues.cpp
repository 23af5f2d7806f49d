/*
 * Decodes the buffer in one stateless call, so a sequence cut off at its end is an error too.
 */
#include "core/util/TextValues.h"

#include <QStringDecoder>

namespace corvane {

std::optional<QString> decodeUtf8(QByteArrayView bytes)
{
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    // The decoder converts only when its result becomes a QString, so hasError() tells nothing
    // before this assignment.
    QString text = decoder.decode(bytes);
    if (decoder.hasError())
        return std::nullopt;
    return text;
}

} // namespace corvane
