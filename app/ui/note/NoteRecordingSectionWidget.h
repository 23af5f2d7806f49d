#pragma once

#include "app/ui/common/SettingsPanel.h"

#include <QPointer>
#include <QUuid>

#include <map>
#include <memory>

class QHBoxLayout;
class QScrollArea;

namespace corvane {

class CapsuleContentButton;
class NoteRecordingSection;
class RecordingChip;
class RecordingChipView;
class RecordingWidgetBar;
class RecordingWidgetView;
struct RecordingChipServices;

// The strip at the foot of a note: the record bar, one chip per recording in
// a row that scrolls sideways (chips reorder by dragging one onto another),
// and the import button.
class NoteRecordingSectionWidget : public SettingsPanel {
    Q_OBJECT
public:
    NoteRecordingSectionWidget(NoteRecordingSection& section, RecordingWidgetView& widget,
        std::function<RecordingChipServices()> chipServices = {}, QWidget* parent = nullptr);
    ~NoteRecordingSectionWidget() override;

    RecordingWidgetBar* recordBar() const { return m_bar; }
    CapsuleContentButton* importButton() const { return m_import; }
    QScrollArea* chipRow() const { return m_chipRow; }
    // The chips in their shown order.
    QList<RecordingChip*> chips() const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void rebuildChips();
    void refreshImportButton();
    void applyDimming();

    NoteRecordingSection& m_section;
    std::function<RecordingChipServices()> m_chipServices;
    RecordingWidgetBar* m_bar = nullptr;
    QScrollArea* m_chipRow = nullptr;
    QWidget* m_chipHolder = nullptr;
    QHBoxLayout* m_chipLayout = nullptr;
    CapsuleContentButton* m_import = nullptr;
    // Chip models live as long as their recording is shown, keeping players.
    std::map<QUuid, std::unique_ptr<RecordingChipView>> m_models;
    QPoint m_pressPos;
    QPointer<RecordingChip> m_pressedChip;
};

} // namespace corvane
