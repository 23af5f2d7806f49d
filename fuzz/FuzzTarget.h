#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <cstddef>
#include <cstdint>
#include <vector>

// A harness is one entry point on a parser of outside input. Built for the
// fuzzer (CORVANE_FUZZING), it is the program's LLVMFuzzerTestOneInput; in
// the normal build every harness joins one test program that replays its
// saved inputs.
namespace corvane::fuzz {

using Entry = void (*)(QByteArrayView data);

struct Harness {
    const char* name; // also its corpus folder's name
    Entry entry;
};

std::vector<Harness>& harnesses();

struct Registration {
    Registration(const char* name, Entry entry) { harnesses().push_back({ name, entry }); }
};

// Reports a failed comparison and aborts, so the fuzzer keeps the input.
[[noreturn]] void fail(const char* file, int line, const char* condition);

// The input's bytes cut into pieces whose sizes the input itself chooses, for
// comparing a reader fed in pieces with one fed the whole.
std::vector<QByteArrayView> pieces(QByteArrayView data, quint32 seed);

// Standard error goes nowhere while one lives, for parsers that log each
// refusal there; failed comparisons and sanitizer reports still get out.
class QuietStandardError {
public:
    QuietStandardError();
    ~QuietStandardError();
    QuietStandardError(const QuietStandardError&) = delete;
    QuietStandardError& operator=(const QuietStandardError&) = delete;

private:
    int m_saved;
};

// A file holding `bytes` in this process's own temporary folder, replaced by
// the next call with the same `name`.
QString writeTemporaryFile(const QString& name, QByteArrayView bytes);

} // namespace corvane::fuzz

#define FUZZ_CHECK(condition)                                                                                          \
    do {                                                                                                               \
        if (!(condition))                                                                                              \
            ::corvane::fuzz::fail(__FILE__, __LINE__, #condition);                                                     \
    } while (false)

#ifdef CORVANE_FUZZING
#define CORVANE_FUZZ_TARGET(name)                                                                                      \
    static void fuzzOne(QByteArrayView data);                                                                          \
    extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)                                            \
    {                                                                                                                  \
        fuzzOne(QByteArrayView(data, qsizetype(size)));                                                                \
        return 0;                                                                                                      \
    }                                                                                                                  \
    static void fuzzOne(QByteArrayView data)
#else
#define CORVANE_FUZZ_TARGET(name)                                                                                      \
    static void fuzzOne(QByteArrayView data);                                                                          \
    static const ::corvane::fuzz::Registration fuzzRegistration(#name, fuzzOne);                                       \
    static void fuzzOne(QByteArrayView data)
#endif
