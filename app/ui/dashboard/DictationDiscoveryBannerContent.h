#pragma once

#include "app/ui/dashboard/DictationDiscoveryBannerModel.h"
#include "app/ui/shell/WorkspaceViews.h"

class QBoxLayout;
class QLabel;
class QLineEdit;
class QStackedWidget;

namespace corvane {

class DictationAttentionIcon;
class DictationDemoAnimation;
class WorkspaceCapsuleButton;

// The dictation card over its model: the microphone badge, title and body
// with the dismiss button, then the demo with Practice or the practice block
// (the hotkey, the listening badge, a field to dictate into). Side by side
// when the width allows, stacked otherwise. The field's text is the user's
// alone: the card never reads it.
class DictationDiscoveryBannerContent final : public WorkspaceSurface {
    Q_OBJECT
public:
    static constexpr int headerMinimumWidth = 310;
    static constexpr int actionWidth = 360;
    static constexpr int wideSpacing = 24;
    static constexpr int inset = 20;

    explicit DictationDiscoveryBannerContent(DictationDiscoveryBannerModel& model, QWidget* parent = nullptr);

    DictationDiscoveryBannerModel& model() const { return m_model; }
    bool isWide() const { return m_wide; }
    DictationAttentionIcon* attentionIcon() const { return m_icon; }
    WorkspaceCapsuleButton* dismissButton() const { return m_dismiss; }
    WorkspaceCapsuleButton* practiceButton() const { return m_practice; }
    QWidget* invitationBlock() const { return m_invitation; }
    QWidget* practiceBlock() const { return m_practiceBlock; }
    QLabel* hotkeyCap() const { return m_hotkeyCap; }
    QLabel* listeningBadge() const { return m_badge; }
    QLineEdit* practiceField() const { return m_field; }

    static bool fitsWide(int width);
    // As narrow as the stacked arrangement: a wide card gives way to it.
    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void refresh();
    void arrange(int width);

    DictationDiscoveryBannerModel& m_model;
    QBoxLayout* m_arrangement = nullptr;
    QWidget* m_header = nullptr;
    QStackedWidget* m_action = nullptr;
    DictationAttentionIcon* m_icon = nullptr;
    WorkspaceCapsuleButton* m_dismiss = nullptr;
    QWidget* m_invitation = nullptr;
    DictationDemoAnimation* m_demo = nullptr;
    WorkspaceCapsuleButton* m_practice = nullptr;
    QWidget* m_practiceBlock = nullptr;
    QLabel* m_keyboardSymbol = nullptr;
    QLabel* m_hotkeyCap = nullptr;
    QLabel* m_instructions = nullptr;
    QLabel* m_badge = nullptr;
    QWidget* m_fieldRow = nullptr;
    QLabel* m_cursorSymbol = nullptr;
    QLineEdit* m_field = nullptr;
    bool m_wide = true;
};

} // namespace corvane
