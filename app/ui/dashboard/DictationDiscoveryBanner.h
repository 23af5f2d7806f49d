#pragma once

#include "app/ui/dashboard/DictationDiscoveryBannerModel.h"

#include <QPointer>
#include <QWidget>

class QVBoxLayout;

namespace corvane {

class DictationDiscoveryBannerContent;
class DictationService;
class GlobalHotkeyManager;
class MicrophoneRecorder;

// The dictation card's gate on the home page: once the card is dismissed it
// builds nothing and reads no note. Otherwise it makes the card when the
// page is first shown and counts each showing of the page as one visit.
// Hidden, taking no space, whenever the card is not drawn.
class DictationDiscoveryBanner final : public QWidget {
    Q_OBJECT
public:
    // What the card follows; any may be missing (the card then sees no
    // hotkey press, no recording, no dictation).
    struct Sources {
        GlobalHotkeyManager* hotkeys = nullptr;
        MicrophoneRecorder* recorder = nullptr;
        DictationService* dictation = nullptr;
    };

    DictationDiscoveryBanner(
        DictationDiscoveryBannerModel::Dependencies dependencies, Sources sources, QWidget* parent = nullptr);

    // Null while the gate holds, or before the page was first shown.
    DictationDiscoveryBannerModel* model() const { return m_model; }
    DictationDiscoveryBannerContent* content() const { return m_content; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void pageShown();
    void pageHidden();
    void build();
    void refresh();

    DictationDiscoveryBannerModel::Dependencies m_deps;
    Sources m_sources;
    QVBoxLayout* m_column = nullptr;
    DictationDiscoveryBannerModel* m_model = nullptr;
    DictationDiscoveryBannerContent* m_content = nullptr;
};

} // namespace corvane
