#pragma once

#include "app/ui/common/SettingsPanel.h"
#include "app/ui/note/TranscriptionLanguagePicker.h"

#include <QPointer>

namespace corvane {

class CapsuleContentButton;
class RecordingWidgetView;

// The note's record bar drawn over its view model: language button, record
// toggle with meter and time, and the pause button while this note records.
class RecordingWidgetBar : public SettingsPanel {
    Q_OBJECT
public:
    explicit RecordingWidgetBar(RecordingWidgetView& model, QWidget* parent = nullptr);
    ~RecordingWidgetBar() override;

    RecordingWidgetView& model() const { return m_model; }
    CapsuleContentButton* languageButton() const { return m_language; }
    CapsuleContentButton* toggleButton() const { return m_toggle; }
    CapsuleContentButton* pauseButton() const { return m_pause; }
    TranscriptionLanguagePickerPopup* languagePopup() const { return m_popup; }

private:
    void refresh();
    void syncPopover();

    RecordingWidgetView& m_model;
    CapsuleContentButton* m_language = nullptr;
    CapsuleContentButton* m_toggle = nullptr;
    CapsuleContentButton* m_pause = nullptr;
    QPointer<TranscriptionLanguagePickerPopup> m_popup;
};

} // namespace corvane
