// Replays every saved input of every harness as an ordinary test: a harness
// aborts on a failed comparison, and the sanitizers of an Asan build see the
// parsers run as the fuzzer ran them.
#include "fuzz/FuzzTarget.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

namespace {

class CorpusReplay : public testing::Test {
public:
    explicit CorpusReplay(corvane::fuzz::Harness harness)
        : m_harness(harness)
    {
    }

    void TestBody() override
    {
        const QDir folder(QStringLiteral(CORVANE_FUZZ_CORPUS) + '/' + m_harness.name);
        const QStringList names = folder.entryList(QDir::Files, QDir::Name);
        ASSERT_FALSE(names.isEmpty()) << "no saved inputs in " << folder.path().toStdString();
        for (const QString& name : names) {
            QFile file(folder.filePath(name));
            ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << name.toStdString();
            const QByteArray bytes = file.readAll();
            // Named first: a failed comparison aborts the program.
            std::fprintf(stderr, "%s/%s\n", m_harness.name, qPrintable(name));
            m_harness.entry(bytes);
        }
    }

private:
    corvane::fuzz::Harness m_harness;
};

} // namespace

int main(int argc, char** argv)
{
    testing::InitGoogleTest(&argc, argv);
    for (const corvane::fuzz::Harness& harness : corvane::fuzz::harnesses()) {
        testing::RegisterTest("FuzzCorpus", harness.name, nullptr, nullptr, __FILE__, __LINE__,
            [harness]() -> testing::Test* { return new CorpusReplay(harness); });
    }
    return RUN_ALL_TESTS();
}
