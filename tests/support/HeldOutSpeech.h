#pragma once

#include <QString>
#include <QStringList>
#include <QtGlobal>

#include <vector>

namespace corvane::test {

// One span of one voice: a reference turn, or what a diarizer found.
struct SpeakerTurn {
    QString speaker;
    double start = 0; // seconds
    double end = 0;
};

// Recorded speech that no other test tunes on (tests/assets/heldout, whose
// SOURCES.md says where each recording comes from): single dictations,
// dictations of several sentences with long pauses, and meetings built from
// different voices, each with its transcript and its speakers' turns.
struct HeldOutClip {
    QString name;
    bool spontaneous = false;
    std::vector<qint16> samples; // 16 kHz mono
    QString transcript;
    std::vector<SpeakerTurn> turns;

    double seconds() const { return double(samples.size()) / 16000.0; }
    int speakers() const;
};

namespace HeldOutSpeech {

constexpr int kSampleRate = 16000;

// The assets folder; empty when it is not there.
QString folder();

// Read and spontaneous speech, one voice a clip (the recorded telephone
// call aside), as a user dictates it: 8 clips.
std::vector<HeldOutClip> dictations();
// Meetings of 2 and 3 voices with short turns and overlaps, and the
// recorded two-voice call with its reference turns.
std::vector<HeldOutClip> meetings();
// The one of either list called `name`; throws std::runtime_error.
HeldOutClip clip(const QString& name);

// 16-bit PCM, as a microphone hands it over.
QByteArray pcm(const HeldOutClip& clip);
void writeWav(const QString& path, const HeldOutClip& clip);

// The diarization error rate: missed speech, false alarms and confused
// speakers over the reference's speech, with the hypothesis' speakers
// mapped one to one onto the reference's where they overlap most; no
// collar, overlapping speech counted.
struct DiarizationErrors {
    // Each a share of the reference's speech.
    double missed = 0;
    double falseAlarm = 0;
    double confusion = 0;
    double rate() const { return missed + falseAlarm + confusion; }
};
DiarizationErrors diarizationErrors(const std::vector<SpeakerTurn>& reference, const std::vector<SpeakerTurn>& hypothesis);
double diarizationErrorRate(const std::vector<SpeakerTurn>& reference, const std::vector<SpeakerTurn>& hypothesis);
int speakerCount(const std::vector<SpeakerTurn>& turns);

// Words of a transcript, lower case without marks ("Mr." as "mister").
QStringList words(const QString& text);
// Word-level edit distance.
int edits(const QStringList& reference, const QStringList& hypothesis);
// A phrase of 1 to 6 words said four times or more in a row.
bool loops(const QStringList& words);
// The same in any script, letters only: a stretch of 2 to 30 letters four
// times or more in a row ("我需要的工作我需要的工作…" has no Latin words).
bool loopsInText(const QString& text);
// The most words a transcript of `reference` may hold: 20 % more.
int wordLimit(const QStringList& reference);

} // namespace HeldOutSpeech

} // namespace corvane::test
