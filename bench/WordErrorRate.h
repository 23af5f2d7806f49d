#pragma once

#include <QFile>
#include <QList>
#include <QRegularExpression>
#include <QStringList>

#include <algorithm>
#include <utility>
#include <vector>

namespace corvane::bench {

// The words of a transcript as the LibriVox references write them: lower
// case, without sentence marks and utterance ids.
inline QStringList words(const QString& text)
{
    QString plain = text.toLower();
    plain.remove(QRegularExpression(QStringLiteral("</?s>|\\([^)]*\\)")));
    QStringList out = plain.split(QRegularExpression(QStringLiteral("[^a-z']+")), Qt::SkipEmptyParts);
    // Written-out titles as the references spell them ("Mr." is "mister").
    out.replaceInStrings(QRegularExpression(QStringLiteral("^mr$")), QStringLiteral("mister"));
    return out;
}

// Word-level edit distance.
inline int edits(const QStringList& reference, const QStringList& hypothesis)
{
    std::vector<int> row(size_t(hypothesis.size() + 1));
    for (qsizetype j = 0; j <= hypothesis.size(); ++j)
        row[size_t(j)] = int(j);
    for (qsizetype i = 1; i <= reference.size(); ++i) {
        int diagonal = row[0];
        row[0] = int(i);
        for (qsizetype j = 1; j <= hypothesis.size(); ++j) {
            const int above = row[size_t(j)];
            row[size_t(j)] = std::min(
                { above + 1, row[size_t(j - 1)] + 1, diagonal + (reference[i - 1] == hypothesis[j - 1] ? 0 : 1) });
            diagonal = above;
        }
    }
    return row[size_t(hypothesis.size())];
}

// The LibriVox clips of pocketsphinx-testdata in `folder`: each WAV file's
// path with the words of its reference transcript.
inline QList<std::pair<QString, QStringList>> librivoxClips(const QString& folder)
{
    QFile transcription(folder + QStringLiteral("transcription"));
    QList<std::pair<QString, QStringList>> clips;
    if (!transcription.open(QIODevice::ReadOnly))
        return clips;
    for (const QByteArray& line : transcription.readAll().split('\n')) {
        const QString text = QString::fromUtf8(line);
        const QRegularExpressionMatch id = QRegularExpression(QStringLiteral("\\(([^)]+)\\)\\s*$")).match(text);
        if (id.hasMatch())
            clips.append({ folder + id.captured(1) + QStringLiteral(".wav"), words(text) });
    }
    return clips;
}

} // namespace corvane::bench
