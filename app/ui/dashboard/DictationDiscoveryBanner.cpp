/*
 * Turns the show and hide events of the page it sits on into visits of the card's model. The first
 * show builds model and content together, unless a dismissal is already stored, and wires the
 * hotkey, recorder and dictation sources to the model's setters. From then on the model decides:
 * its change signal leads to refresh(), which shows or hides this widget. Paint events of the
 * content go back to the model, so that it can send its held event after the card is drawn.
 */
#include "app/ui/dashboard/DictationDiscoveryBanner.h"

#include "app/audio/MicrophoneRecorder.h"
#include "app/dictation/DictationService.h"
#include "app/hotkeys/GlobalHotkeyManager.h"
#include "app/ui/dashboard/DictationDiscoveryBannerContent.h"
#include "platform/defaults/UserDefaults.h"

#include <QEvent>
#include <QVBoxLayout>

namespace corvane {

DictationDiscoveryBanner::DictationDiscoveryBanner(
    DictationDiscoveryBannerModel::Dependencies dependencies, Sources sources, QWidget* parent)
    : QWidget(parent)
    , m_deps(std::move(dependencies))
    , m_sources(sources)
{
    setObjectName(QStringLiteral("dashboard.dictationDiscovery"));
    m_column = new QVBoxLayout(this);
    m_column->setContentsMargins(0, 0, 0, 0);
    setVisible(false);
    if (parent) {
        parent->installEventFilter(this);
        // A page already on screen sends no further Show event, so its first visit is started by
        // hand.
        if (parent->isVisible())
            pageShown();
    }
}

bool DictationDiscoveryBanner::eventFilter(QObject* watched, QEvent* event)
{
    // Drawn: the card's content paints all of it.
    if (watched == m_content && event->type() == QEvent::Paint && m_model)
        m_model->cardDrawn();
    if (watched == parentWidget()) {
        if (event->type() == QEvent::Show)
            pageShown();
        else if (event->type() == QEvent::Hide)
            pageHidden();
    }
    return QWidget::eventFilter(watched, event);
}

void DictationDiscoveryBanner::pageShown()
{
    if (!m_model) {
        // Checked only while there is no model; a card dismissed after build() is kept hidden by
        // the model's own rule.
        UserDefaults& defaults = m_deps.defaults ? *m_deps.defaults : UserDefaults::standard();
        if (DictationDiscoveryBannerModel::isDismissedGate(defaults))
            return;
        build();
    }
    m_model->beginVisit();
}

void DictationDiscoveryBanner::pageHidden()
{
    if (m_model)
        m_model->endVisit();
}

void DictationDiscoveryBanner::build()
{
    // Current values go in before the model is made, since the signals below report only later
    // changes.
    if (GlobalHotkeyManager* hotkeys = m_sources.hotkeys) {
        m_deps.isHotkeyHeld = hotkeys->isHotkeyHeld();
        m_deps.hotkeyText = hotkeys->currentHotkey().displayString();
    }
    if (m_sources.recorder)
        m_deps.isRecording = m_sources.recorder->isRecording();
    if (m_sources.dictation)
        m_deps.successfulDictationCount = m_sources.dictation->successfulDictationCount();
    m_model = new DictationDiscoveryBannerModel(m_deps, this);
    DictationDiscoveryBannerModel* model = m_model;
    if (GlobalHotkeyManager* hotkeys = m_sources.hotkeys) {
        connect(
            hotkeys, &GlobalHotkeyManager::isHotkeyHeldChanged, model, &DictationDiscoveryBannerModel::setHotkeyHeld);
        connect(hotkeys, &GlobalHotkeyManager::currentHotkeyChanged, model,
            [model, hotkeys] { model->setHotkeyText(hotkeys->currentHotkey().displayString()); });
    }
    if (MicrophoneRecorder* recorder = m_sources.recorder)
        connect(recorder, &MicrophoneRecorder::isRecordingChanged, model,
            [model, recorder] { model->setRecording(recorder->isRecording()); });
    if (DictationService* dictation = m_sources.dictation)
        connect(dictation, &DictationService::successfulDictationCountChanged, model,
            [model, dictation] { model->setSuccessfulDictationCount(dictation->successfulDictationCount()); });
    m_content = new DictationDiscoveryBannerContent(*m_model, this);
    m_content->installEventFilter(this);
    m_column->addWidget(m_content);
    // Connected after the content's own slot, and Qt runs slots in the order of connection, so the
    // content is up to date before this widget appears.
    connect(m_model, &DictationDiscoveryBannerModel::changed, this, &DictationDiscoveryBanner::refresh);
}

void DictationDiscoveryBanner::refresh()
{
    const bool shown = m_model && m_model->isShown();
    if (shown != isVisible())
        setVisible(shown);
}

} // namespace corvane
