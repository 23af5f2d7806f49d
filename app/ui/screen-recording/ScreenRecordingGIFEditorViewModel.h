#pragma once

#include "app/screen-recording/ScreenRecordingGIFEditorPlayer.h"
#include "app/screen-recording/ScreenRecordingReviewEditorHost.h"
#include "app/ui/screen-recording/ScreenRecordingTimelineLogic.h"

#include <QObject>
#include <QStringList>

#include <memory>
#include <optional>

namespace corvane {

// The review editor window's state and rules over its player, without
// widgets, so tests drive it. Main thread only.
class ScreenRecordingGIFEditorViewModel : public QObject {
    Q_OBJECT
public:
    struct Inputs {
        QUrl url;
        int framesPerSecond = 30;
        ScreenRecordingFormat format = ScreenRecordingFormat::mp4;
        ScreenRecordingGIFSize gifSize = ScreenRecordingGIFSize::full;
        std::optional<ScreenRecordingEditPlan> initialEdit;
        // See ScreenRecordingReviewEditorHost::Review.
        std::optional<QString> notice;
        std::function<void(const ScreenRecordingEditPlan&)> onEditChange;
        std::function<void(ScreenRecordingFormat)> onFormatChange;
        std::function<void(ScreenRecordingGIFSize)> onGIFSizeChange;
        std::function<void(const ScreenRecordingEditPlan&)> onExport;
        std::function<void()> onCancel;
        std::function<void()> onShowInFinder;
        // See ScreenRecordingReviewEditorHost::Review.
        std::function<void()> onOpened;
        std::function<void()> onOpenFailed;
        // Receives, as loading starts, a closure that stops playback.
        std::function<void(std::function<void()> stop)> onPlaybackReady;
    };
    struct Margins {
        double header = 12;
        double preview = 16;
        double controls = 12;
        double actionBar = 16;
    };

    static constexpr double compactLayoutHeight = 640;
    static inline const QString trimStartField = QStringLiteral("screenRecording.gifEditor.trimStartTime");
    static inline const QString trimEndField = QStringLiteral("screenRecording.gifEditor.trimEndTime");

    ScreenRecordingGIFEditorViewModel(Inputs inputs, std::unique_ptr<ScreenRecordingGIFEditorPlayer> player = nullptr,
        QObject* parent = nullptr);
    ~ScreenRecordingGIFEditorViewModel() override;

    ScreenRecordingGIFEditorPlayer& editor() const { return *m_editor; }
    const Inputs& inputs() const { return m_inputs; }

    // Lifecycle: loading starts when shown and playback stops when hidden.
    void appeared();
    void disappeared();

    // State.
    bool showsCutControls() const { return m_showsCutControls; }
    ScreenRecordingFormat selectedFormat() const { return m_selectedFormat; }
    ScreenRecordingGIFSize selectedGIFSize() const { return m_selectedGIFSize; }
    const std::optional<QString>& focusedTimeField() const { return m_focusedTimeField; }
    void setFocusedTimeField(std::optional<QString> field);

    // Header.
    int gifPreviewFramesPerSecond() const;
    int framesPerSecondForFormat(ScreenRecordingFormat format) const;
    bool canChangeFormat() const { return bool(m_inputs.onFormatChange); }
    void selectFormat(ScreenRecordingFormat format);
    bool showsGIFSizePicker() const;
    QString gifSizeLabel(ScreenRecordingGIFSize size) const;
    static QString gifSizeLabel(ScreenRecordingGIFSize size, QSizeF source);
    void selectGIFSize(ScreenRecordingGIFSize size);
    bool showsDetails() const; // loaded without an error
    QString keptDurationText() const;
    QString rateText() const;
    static QString rateText(double fps, const QLocale& locale);
    bool undoEnabled() const { return m_editor->canUndo(); }
    bool resetEnabled() const { return m_editor->hasEdits(); }
    void undoEdit();
    void revertAllEdits();
    static Margins margins(double availableHeight);

    // Playback row and time fields.
    bool playEnabled() const { return m_editor->plan().isExportable(); }
    QString positionText() const;
    double fieldValue(const QString& field) const;
    QString fieldText(const QString& field) const;
    // True when the text parsed and was handed on.
    bool commitField(const QString& field, const QString& text);
    bool cutOptionsEnabled() const;
    QString cutOptionsAccessibleValue() const;
    void toggleCutControls();
    void leaveCutMode();
    ScreenRecordingTimelineInputs timelineInputs() const;

    // Cut panel and removed sections.
    QString cutResultText() const;
    bool deleteEnabled() const { return m_editor->canApplyCut(); }
    void deleteSelection();
    QStringList removedSectionTitles() const;
    void restoreSection(double start, double end);

    // Action bar.
    bool showsEmptySelectionWarning() const;
    bool exportEnabled() const;
    QString exportHelp() const;
    void cancelEditing();
    void exportEdit();

Q_SIGNALS:
    // Anything shown changed: the editor's fields or the view's own state.
    // The playhead alone is not told here.
    void changed();
    // Only the playhead moved: the position text and the timeline's playhead
    // show it.
    void playheadChanged();

private:
    void applyFormatChange(ScreenRecordingFormat format);

    Inputs m_inputs;
    std::unique_ptr<ScreenRecordingGIFEditorPlayer> m_editor;
    bool m_showsCutControls = false;
    ScreenRecordingFormat m_selectedFormat;
    ScreenRecordingGIFSize m_selectedGIFSize;
    std::optional<QString> m_focusedTimeField;
    std::optional<CancellationToken> m_loadTask;
    QUrl m_loadKey;
};

} // namespace corvane
