#pragma once

#include "tests/support/PulseDaemon.h"

#include <QByteArray>
#include <QFile>
#include <QList>
#include <QRegularExpression>
#include <QStringList>

#include <algorithm>
#include <vector>

namespace corvane::test {

// Continuous speech longer than any one test clip: the LibriVox clips of
// pocketsphinx-testdata read back to back, each followed by `gapMs` of
// silence (none by default, as one reader going on), as 16-bit mono PCM at
// 16 kHz, with the words of their references.
struct ContinuousSpeech {
    static constexpr const char* folder = "/usr/share/pocketsphinx/test/data/librivox/";
    static constexpr const char* ids[] = { "0870", "0880", "0890", "0920", "0930" };

    QByteArray pcm;
    QStringList words;

    double seconds() const { return double(pcm.size() / 2) / PulseDaemon::kRate; }

    static QString clipPath(const char* id)
    {
        return QString::fromLatin1(folder)
            + QStringLiteral("sense_and_sensibility_01_austen_64kb-%1.wav").arg(QLatin1String(id));
    }
    static bool available() { return QFile::exists(clipPath(ids[0])); }

    // The words of a transcript as the references write them.
    static QStringList wordsOf(const QString& text)
    {
        QString plain = text.toLower();
        plain.remove(QRegularExpression(QStringLiteral("</?s>|\\([^)]*\\)")));
        QStringList out = plain.split(QRegularExpression(QStringLiteral("[^a-z']+")), Qt::SkipEmptyParts);
        out.replaceInStrings(QRegularExpression(QStringLiteral("^mr$")), QStringLiteral("mister"));
        return out;
    }

    // Clips in turn, round and round, until at least `atLeastSeconds` are
    // held; `order` names the clips (all five by default).
    static ContinuousSpeech atLeast(double atLeastSeconds, int gapMs = 0, QList<const char*> order = {})
    {
        if (order.isEmpty())
            order = QList<const char*>(std::begin(ids), std::end(ids));
        QFile transcription(QString::fromLatin1(folder) + QStringLiteral("transcription"));
        QStringList lines;
        if (transcription.open(QIODevice::ReadOnly))
            lines = QString::fromUtf8(transcription.readAll()).split(u'\n');
        ContinuousSpeech out;
        for (size_t i = 0; out.seconds() < atLeastSeconds; ++i) {
            const char* id = order[qsizetype(i) % order.size()];
            const QByteArray samples = PulseDaemon::wavSamples(clipPath(id));
            if (samples.isEmpty())
                return {};
            if (!out.pcm.isEmpty() && gapMs > 0)
                out.pcm.append(QByteArray(PulseDaemon::kRate * 2 * gapMs / 1000, '\0'));
            out.pcm.append(samples);
            for (const QString& line : std::as_const(lines)) {
                if (line.contains(QLatin1String(id) + u')'))
                    out.words += wordsOf(line);
            }
        }
        return out;
    }

    // The share of the reference's words `heard` misses, swaps or adds.
    double wordErrorRate(const QString& heard) const
    {
        const QStringList hypothesis = wordsOf(heard);
        std::vector<int> row(size_t(hypothesis.size() + 1));
        for (qsizetype j = 0; j <= hypothesis.size(); ++j)
            row[size_t(j)] = int(j);
        for (qsizetype i = 1; i <= words.size(); ++i) {
            int diagonal = row[0];
            row[0] = int(i);
            for (qsizetype j = 1; j <= hypothesis.size(); ++j) {
                const int above = row[size_t(j)];
                row[size_t(j)] = std::min(
                    { above + 1, row[size_t(j - 1)] + 1, diagonal + (words[i - 1] == hypothesis[j - 1] ? 0 : 1) });
                diagonal = above;
            }
        }
        return words.isEmpty() ? 1.0 : double(row[size_t(hypothesis.size())]) / double(words.size());
    }
};

} // namespace corvane::test
