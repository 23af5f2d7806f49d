// The Transcription pane: shown to its first paint with the models ready and
// speaker identification open, and one step of a speaker slider.

#include "app/settings/SettingsModel.h"
#include "app/settings/TranscriptionSettings.h"
#include "app/transcription/models/OnDeviceSpeechService.h"
#include "app/transcription/models/SpeechModelCatalog.h"
#include "app/ui/settings/SettingsLabel.h"
#include "app/ui/settings/transcription/TranscriptionSettingsView.h"
#include "platform/defaults/UserDefaults.h"

#include "bench/EventLoop.h"
#include "bench/OffscreenApp.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QPointer>
#include <QSlider>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

using namespace corvane;

namespace {

// Built on the first call, so the initialiser below can use it whatever the order of the globals.
// The folder is removed when the static is destroyed at exit.
QTemporaryDir& transcriptionBenchHome()
{
    static QTemporaryDir dir;
    return dir;
}
// Runs before main, so the settings and the speech service, first used inside the benchmarks, find
// the temporary folders and not the user's own. The flag exists to give the lambda something to
// initialise.
const bool transcriptionBenchHomeReady = [] {
    const QByteArray path = QFile::encodeName(transcriptionBenchHome().path());
    qputenv("HOME", path);
    qputenv("XDG_CONFIG_HOME", path + "/config");
    qputenv("XDG_DATA_HOME", path + "/data");
    return true;
}();

// Debian's speech model linked in and an empty speaker repository: both ready.
OnDeviceSpeechService& readyService()
{
    SpeechModelCatalog::setInstalledModelFolderForTesting(QStringLiteral("/usr/share/pocketsphinx/model/en-us"));
    OnDeviceSpeechService& service = OnDeviceSpeechService::shared();
    // The folder has to exist before the refresh, which is the step that brings the model states
    // up to date.
    QDir().mkpath(service.repositoryFolder(SpeechModelRepository::diarization));
    service.refreshModelStates();
    SettingsModel::shared().transcription().localDiarizationEnabled.set(true);
    return service;
}

// Sits on the application as an event filter, because the first paint may go to a child and not to
// the pane itself. The flag goes up just before the paint event is delivered and stays up. It
// needs a running application when it is made.
class TranscriptionPanePainted : public QObject {
public:
    explicit TranscriptionPanePainted(QWidget* pane)
        : m_pane(pane)
    {
        qApp->installEventFilter(this);
    }
    ~TranscriptionPanePainted() override { qApp->removeEventFilter(this); }
    bool painted = false;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (!painted && event->type() == QEvent::Paint && m_pane) {
            auto* widget = qobject_cast<QWidget*>(watched);
            if (widget && (widget == m_pane || m_pane->isAncestorOf(widget)))
                painted = true;
        }
        // Lets the event go on to its widget; true would swallow the paint being waited for.
        return false;
    }

private:
    QPointer<QWidget> m_pane;
};

} // namespace

// Uses manual time: the clock runs from before the pane's constructor to the first paint seen,
// which leaves out the visibility check and the deletion of the pane.
static void BM_TranscriptionPaneShownToFirstPaint(benchmark::State& state)
{
    bench::offscreenApp();
    OnDeviceSpeechService& service = readyService();
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        auto* pane = new SettingsUI::TranscriptionSettingsView({ nullptr, &service, nullptr });
        TranscriptionPanePainted paint(pane);
        pane->resize(700, 900);
        pane->show();
        if (!bench::spinUntil([&] { return paint.painted; }, 5000)) {
            state.SkipWithError("the pane was never painted");
            return;
        }
        // The library wants seconds: 12,500,000 ns becomes 0.0125.
        state.SetIterationTime(double(timer.nsecsElapsed()) / 1e9);
        if (!pane->diarizationDetails()->isVisible())
            state.SkipWithError("the speaker details are not open");
        delete pane;
    }
}
BENCHMARK(BM_TranscriptionPaneShownToFirstPaint)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(20);

// Stored, header repainted, the service told of the new value.
static void BM_DiarizationSliderStep(benchmark::State& state)
{
    bench::offscreenApp();
    OnDeviceSpeechService& service = readyService();
    SettingsUI::TranscriptionSettingsView pane({ nullptr, &service, nullptr });
    pane.resize(700, 1400);
    pane.show();
    // The condition is never true, so events run for the whole timeout and the pane's first layout
    // and paint stay out of the steps.
    bench::spinUntil([] { return false; }, 100);
    QSlider* slider = pane.slider(TranscriptionPaneModel::Slider::sensitivity);
    int value = slider->minimum();
    for (auto _ : state) {
        // Walks up and wraps at the top, since QSlider announces a value only when it differs from
        // the current one. With a range of 0 to 3 the steps are 1, 2, 3, 0, 1.
        value = value >= slider->maximum() ? slider->minimum() : value + 1;
        slider->setValue(value);
        // repaint() paints at once, so the label's drawing falls inside the step; update() would
        // merely queue it.
        pane.sliderValueLabel(TranscriptionPaneModel::Slider::sensitivity)->repaint();
    }
}
BENCHMARK(BM_DiarizationSliderStep)->Unit(benchmark::kMillisecond)->Iterations(200);

int main(int argc, char** argv) { return bench::runBenchmarks(argc, argv); }
