/*
 * Detects when a pushed note body loses its additions to a concurrent edit from another device.
 * sending() compares the outgoing body with the note's history and keeps digests of the word runs
 * that are new; taken() stores them once the push succeeded, and lostTo() uses up the stored entry
 * when a server body arrives. Both sides of each comparison go through runsOf(), so stored digests
 * match only while its folding, splitting and hashing stay as they are. All entries share one
 * defaults dictionary, which is read, changed and written back whole.
 */
#include "core/sync/SyncPushedBodies.h"

#include "core/model/Note.h"
#include "core/model/NoteHistoryStore.h"
#include "core/model/NoteRevision.h"
#include "core/util/UuidString.h"
#include "platform/defaults/UserDefaults.h"

#include <QCryptographicHash>
#include <QtEndian>

#include <algorithm>
#include <limits>

namespace corvane {

const QString SyncPushedBodies::defaultsKey = QStringLiteral("SyncClient.pushedBodies");

namespace {

constexpr qsizetype kSequenceBytes = 8;
constexpr qsizetype kBodyDigestBytes = 16;
constexpr qsizetype kRunBytes = 8;
// Words per run: one word would be found in almost any text, a whole line
// is gone once the other device adds a word to it.
constexpr qsizetype kRunWords = 3;

QByteArray sha256(const QString& text) { return QCryptographicHash::hash(text.toUtf8(), QCryptographicHash::Sha256); }

// Normalized first, so an accented letter gives the same digest whether composed or decomposed.
// Unlike in runsOf(), case, punctuation and spacing still count here.
QByteArray bodyDigestOf(const QString& body)
{
    return sha256(body.normalized(QString::NormalizationForm_C)).left(kBodyDigestBytes);
}

// Takes the first eight bytes of the hash in a fixed byte order, so a stored number means the same
// on any machine.
quint64 runDigest(const QString& run) { return qFromLittleEndian<quint64>(sha256(run).constData()); }

// Runs of words within each line, case and accents' composition aside,
// punctuation and spacing ignored; a line of fewer words is one run.
std::vector<quint64> runsOf(const QString& text)
{
    std::vector<quint64> runs;
    const QString folded = text.normalized(QString::NormalizationForm_C).toCaseFolded();
    QStringList words;
    QString word;
    const auto endLine = [&] {
        if (!word.isEmpty())
            words.append(std::exchange(word, {}));
        if (words.isEmpty())
            return;
        // A line "buy milk" gives the single run "buy milk", and the loop below adds nothing; "a b
        // c d" gives "a b c" and "b c d".
        if (words.size() < kRunWords)
            runs.push_back(runDigest(words.join(u' ')));
        for (qsizetype i = 0; i + kRunWords <= words.size(); ++i)
            runs.push_back(runDigest(words.mid(i, kRunWords).join(u' ')));
        words.clear();
    };
    for (const QChar c : folded) {
        if (c == u'\n' || c == QChar::LineSeparator || c == QChar::ParagraphSeparator) {
            endLine();
        } else if (c.isLetterOrNumber() || c.isMark()) {
            word.append(c);
        } else if (!word.isEmpty()) {
            words.append(std::exchange(word, {}));
        }
    }
    // The last line has no break after it to close it.
    endLine();
    // Callers search the result with binary_search, which needs it sorted; without duplicates, a
    // repeated phrase counts once.
    std::sort(runs.begin(), runs.end());
    runs.erase(std::unique(runs.begin(), runs.end()), runs.end());
    return runs;
}

struct Entry {
    quint64 sequence = 0;
    QByteArray bodyDigest;
    std::vector<quint64> added;
};

// Layout: sequence, body digest, then the runs, so two runs take 8 + 16 + 16 = 40 bytes. The
// digest must hold at least kBodyDigestBytes, as that many are copied unchecked.
QByteArray encode(const Entry& entry)
{
    QByteArray bytes(kSequenceBytes + kBodyDigestBytes + qsizetype(entry.added.size()) * kRunBytes, Qt::Uninitialized);
    char* out = bytes.data();
    qToLittleEndian(entry.sequence, out);
    std::copy_n(entry.bodyDigest.constData(), kBodyDigestBytes, out + kSequenceBytes);
    out += kSequenceBytes + kBodyDigestBytes;
    for (const quint64 run : entry.added) {
        qToLittleEndian(run, out);
        out += kRunBytes;
    }
    return bytes;
}

std::optional<Entry> decode(const QVariant& value)
{
    const QByteArray bytes = value.toByteArray();
    const qsizetype runBytes = bytes.size() - kSequenceBytes - kBodyDigestBytes;
    // The type is checked too, since a string also converts to bytes and could happen to have a
    // fitting length.
    if (value.typeId() != QMetaType::QByteArray || runBytes < 0 || runBytes % kRunBytes != 0)
        return std::nullopt;
    Entry entry;
    entry.sequence = qFromLittleEndian<quint64>(bytes.constData());
    entry.bodyDigest = bytes.mid(kSequenceBytes, kBodyDigestBytes);
    const char* in = bytes.constData() + kSequenceBytes + kBodyDigestBytes;
    entry.added.reserve(size_t(runBytes / kRunBytes));
    for (qsizetype i = 0; i < runBytes / kRunBytes; ++i)
        entry.added.push_back(qFromLittleEndian<quint64>(in + i * kRunBytes));
    return entry;
}

} // namespace

std::optional<SyncPushedBodies::Sent> SyncPushedBodies::sending(const Note& note, ModelContext& context)
{
    const QString body = note.userNotes();
    if (body.trimmed().isEmpty())
        return std::nullopt;
    // Runs of every revision, from both its plain and its Markdown text. If a revision already
    // holds the body being sent, nothing counts as added and there is no Sent.
    std::vector<quint64> known;
    for (const auto& revision : NoteHistoryStore::revisions(note.id(), context)) {
        for (const QString& text : { revision->userNotes(), revision->userNotesMarkdown().value_or(QString()) }) {
            const std::vector<quint64> runs = runsOf(text);
            known.insert(known.end(), runs.begin(), runs.end());
        }
    }
    std::sort(known.begin(), known.end());
    Sent sent;
    sent.id = note.id();
    sent.bodyDigest = bodyDigestOf(body);
    for (const quint64 run : runsOf(body)) {
        if (!std::binary_search(known.begin(), known.end(), run))
            sent.added.push_back(run);
    }
    if (sent.added.empty())
        return std::nullopt;
    // A long addition is judged by an even sample of its runs.
    if (qsizetype(sent.added.size()) > maxRunsPerNote) {
        std::vector<quint64> sample;
        sample.reserve(size_t(maxRunsPerNote));
        // With 320 runs the step is 2.5, picking indexes 0, 2, 5, 7 and so on up to 317, so the
        // index stays below the size.
        const double step = double(sent.added.size()) / double(maxRunsPerNote);
        for (qsizetype i = 0; i < maxRunsPerNote; ++i)
            sample.push_back(sent.added[size_t(double(i) * step)]);
        sent.added = std::move(sample);
    }
    return sent;
}

// Compares content, so an edit that was undone again still counts as holding the body.
bool SyncPushedBodies::holds(const Note& note, const Sent& sent)
{
    return bodyDigestOf(note.userNotes()) == sent.bodyDigest;
}

SyncPushedBodies::SyncPushedBodies(UserDefaults& defaults)
    : m_defaults(defaults)
{
}

void SyncPushedBodies::taken(const std::vector<Sent>& sent)
{
    if (sent.empty())
        return;
    QVariantMap entries = m_defaults.dictionary(defaultsKey).value_or(QVariantMap {});
    // New entries are numbered above the highest stored one, so the numbers give the order of
    // pushes without a clock.
    quint64 sequence = 0;
    for (auto it = entries.cbegin(); it != entries.cend(); ++it) {
        if (const auto entry = decode(it.value()))
            sequence = std::max(sequence, entry->sequence);
    }
    for (const Sent& one : sent)
        entries.insert(uuidString(one.id), encode(Entry { ++sequence, one.bodyDigest, one.added }));
    // The oldest go first: a note pushed long ago has most likely been
    // pulled back as the other devices left it.
    while (entries.size() > maxNotes) {
        auto oldest = entries.end();
        quint64 lowest = std::numeric_limits<quint64>::max();
        for (auto it = entries.begin(); it != entries.end(); ++it) {
            const auto entry = decode(it.value());
            // An unreadable entry counts as 0, below the 1 given to the first push, so it is
            // dropped before readable ones.
            const quint64 at = entry ? entry->sequence : 0;
            if (oldest == entries.end() || at < lowest) {
                oldest = it;
                lowest = at;
            }
        }
        entries.erase(oldest);
    }
    m_defaults.setDictionary(defaultsKey, entries);
}

bool SyncPushedBodies::lostTo(const Note& note, const QString& serverBody)
{
    QVariantMap entries = m_defaults.dictionary(defaultsKey).value_or(QVariantMap {});
    const auto found = entries.constFind(uuidString(note.id()));
    if (found == entries.constEnd())
        return false;
    // Decoded before the erase, which invalidates the iterator. The removal is saved before the
    // verdict, so a second call for the same push finds nothing and returns false.
    const std::optional<Entry> entry = decode(found.value());
    entries.erase(found);
    m_defaults.setDictionary(defaultsKey, entries);
    // Edited here since: the merge of unsent edits judges it.
    if (!entry || entry->bodyDigest != bodyDigestOf(note.userNotes()) || entry->added.empty())
        return false;
    const std::vector<quint64> server = runsOf(serverBody);
    const auto kept = std::count_if(entry->added.begin(), entry->added.end(),
        [&server](quint64 run) { return std::binary_search(server.begin(), server.end(), run); });
    // Doubling avoids rounding: with 5 runs added and 2 kept, 4 < 5 means lost; with 4 added and 2
    // kept, exactly half is enough to count as still there.
    return size_t(kept) * 2 < entry->added.size();
}

void SyncPushedBodies::clear() { m_defaults.remove(defaultsKey); }

} // namespace corvane
