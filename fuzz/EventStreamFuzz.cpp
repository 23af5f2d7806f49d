// The line readers of the AI and job event streams. Where the network cut the
// stream must never change what is read, and what is read is what splitting
// the whole input on its line ends gives.
#include "core/ai/AIStreamEvent.h"
#include "core/net/LineReader.h"
#include "fuzz/FuzzTarget.h"

#include <QStringList>

using namespace corvane;

namespace {

template <typename Line> struct Outcome {
    std::vector<Line> lines;
    std::optional<Line> rest;
    bool overflowed = false;
    bool operator==(const Outcome&) const = default;
};

template <typename Reader, typename Line>
Outcome<Line> readPieces(const std::vector<QByteArrayView>& pieces, qsizetype limit)
{
    Reader reader(limit);
    Outcome<Line> out;
    for (QByteArrayView piece : pieces) {
        reader.append(piece);
        while (std::optional<Line> line = reader.nextLine())
            out.lines.push_back(std::move(*line));
    }
    out.rest = reader.takeRest();
    out.overflowed = reader.overflowed();
    return out;
}

std::vector<QByteArrayView> bytewise(QByteArrayView data)
{
    std::vector<QByteArrayView> out;
    for (qsizetype i = 0; i < data.size(); ++i)
        out.push_back(data.sliced(i, 1));
    return out;
}

// LF ends a line, a CR before it is dropped; a line past the limit ends it all.
Outcome<QByteArray> splitBytes(QByteArrayView data, qsizetype limit)
{
    Outcome<QByteArray> out;
    QList<QByteArray> parts = data.toByteArray().split('\n');
    const QByteArray last = parts.takeLast();
    for (QByteArray part : parts) {
        if (part.endsWith('\r'))
            part.chop(1);
        if (part.size() > limit) {
            out.overflowed = true;
            return out;
        }
        out.lines.push_back(part);
    }
    QByteArray rest = last;
    if (rest.endsWith('\r'))
        rest.chop(1);
    if (rest.size() > limit)
        out.overflowed = true;
    else if (!last.isEmpty())
        out.rest = rest;
    return out;
}

// The whole input decoded, then split on every line end, CR LF being one.
Outcome<QString> splitText(QByteArrayView data, qsizetype limit)
{
    Outcome<QString> out;
    const QString text = QString::fromUtf8(data);
    qsizetype start = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (!isLineEnd(text.at(i)))
            continue;
        if (i - start > limit) {
            out.overflowed = true;
            return out;
        }
        out.lines.push_back(text.mid(start, i - start));
        if (text.at(i) == u'\r' && i + 1 < text.size() && text.at(i + 1) == u'\n')
            ++i;
        start = i + 1;
    }
    if (text.size() - start > limit)
        out.overflowed = true;
    else if (start < text.size())
        out.rest = text.mid(start);
    return out;
}

} // namespace

CORVANE_FUZZ_TARGET(event_stream)
{
    if (data.isEmpty())
        return;
    // The first byte sets the line limit: small ones are reached, 255 is the
    // readers' own.
    const uchar first = uchar(data.front());
    const qsizetype limit = first == 255 ? LineReader::defaultMaxLineLength : qsizetype(first % 32);
    const QByteArrayView stream = data.sliced(1);
    const quint32 seed = quint32(data.size()) * 31 + first;

    const auto bytesWhole = readPieces<LineReader, QByteArray>({ stream }, limit);
    FUZZ_CHECK(bytesWhole == splitBytes(stream, limit));
    FUZZ_CHECK((readPieces<LineReader, QByteArray>(fuzz::pieces(stream, seed), limit)) == bytesWhole);
    FUZZ_CHECK((readPieces<LineReader, QByteArray>(bytewise(stream), limit)) == bytesWhole);
    // What the AI stream makes of each line; it never fails.
    for (const QByteArray& line : bytesWhole.lines)
        (void)AIStreamEvent::parse(line);

    const auto textWhole = readPieces<TextLineReader, QString>({ stream }, limit);
    FUZZ_CHECK(textWhole == splitText(stream, limit));
    FUZZ_CHECK((readPieces<TextLineReader, QString>(fuzz::pieces(stream, seed), limit)) == textWhole);
    FUZZ_CHECK((readPieces<TextLineReader, QString>(bytewise(stream), limit)) == textWhole);
}
