#pragma once

#include "app/screen-recording/ScreenRecordingDiscoveryCard.h"

#include <QWidget>

class QLabel;
class QPushButton;

namespace corvane {

class ScreenRecordingIslandButton;

// The dashboard's dark screen-recording card over its view model: icon,
// title, text, the start button beside the shortcut part (stacked when the
// width is too narrow), the menu hint and the dismiss button. Dark whatever
// the appearance. It hides itself once dismissed and takes no room then; each
// showing runs the card's appear step.
class ScreenRecordingDiscoveryCardView : public QWidget {
    Q_OBJECT
public:
    // The card's parts, all optional (the shared ones when left out).
    explicit ScreenRecordingDiscoveryCardView(
        ScreenRecordingDiscoveryCard::Dependencies dependencies = {}, QWidget* parent = nullptr);
    // The usual construction: a coordinator, the defaults and where the
    // usage events go (the shared remote logger when empty).
    ScreenRecordingDiscoveryCardView(ScreenAreaRecordingCoordinator& recording, UserDefaults& defaults,
        RemoteLogSink events = {}, QWidget* parent = nullptr);

    ScreenRecordingDiscoveryCard& model() const { return *m_model; }
    ScreenRecordingIslandButton* startButton() const { return m_start; }
    QPushButton* dismissButton() const { return m_dismiss; }
    // The shortcut chip and the registration error, one of them shown.
    QWidget* shortcutChip() const { return m_chip; }
    QLabel* registrationError() const { return m_error; }
    // The start button and the shortcut part one above the other.
    bool isActionLineStacked() const;

    static constexpr int cornerRadius = 24;

protected:
    void showEvent(QShowEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void build();
    void refresh();

    ScreenRecordingDiscoveryCard* m_model = nullptr;
    ScreenRecordingIslandButton* m_start = nullptr;
    QPushButton* m_dismiss = nullptr;
    QWidget* m_chip = nullptr;
    QLabel* m_error = nullptr;
    QWidget* m_actionLine = nullptr;
};

} // namespace corvane
