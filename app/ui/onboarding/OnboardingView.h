#pragma once

#include "app/look/Theme.h"
#include "app/ui/onboarding/OnboardingModel.h"

#include <QHash>
#include <QList>
#include <QWidget>

#include <functional>

class QComboBox;
class QLabel;
class QSpacerItem;
class QPushButton;
class QVBoxLayout;

namespace corvane {

class PermissionRow;

// The last first-run screen: the accessibility-features card, then the
// permissions card, each floating in the middle of the page. Lays out and
// forwards; the state is the model's.
class OnboardingView : public QWidget {
    Q_OBJECT
public:
    explicit OnboardingView(OnboardingModel::Dependencies dependencies, QWidget* parent = nullptr);
    ~OnboardingView() override;

    OnboardingModel& model() { return *m_model; }

    // How long a step change and the permissions card's fade-in take.
    static constexpr int transitionMs = 300;
    static constexpr int fadeDelayMs = 100;

protected:
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    QWidget* buildFeaturesCard();
    QWidget* buildPermissionsCard();
    QWidget* makeCard(int height, QVBoxLayout*& content);
    void addHeader(QVBoxLayout* content, const QString& symbol, std::function<QColor(ColorScheme)> color,
        const QString& title, const QString& subtitle);
    QWidget* makeFeatureRow(const QString& symbol, std::function<QColor(ColorScheme)> color, const QString& title,
        const QString& subtitle, QWidget* trailing);
    QLabel* makeChip(const QString& text);
    void showPermissionsStep();
    void refresh();
    void updateVoices();
    void applyTheme();
    void placeCards();
    QWidget* currentCard() const;

    OnboardingModel* m_model = nullptr;
    QWidget* m_featuresCard = nullptr;
    QWidget* m_permissionsCard = nullptr;
    QLabel* m_dictationChip = nullptr;
    QLabel* m_readAloudChip = nullptr;
    QComboBox* m_voicePicker = nullptr;
    QLabel* m_accessibilityCheck = nullptr;
    QPushButton* m_accessibilityButton = nullptr;
    QList<PermissionRow*> m_rows;
    QPushButton* m_finish = nullptr;
    QLabel* m_hint = nullptr;
    QLabel* m_guidance = nullptr;
    // Each card's height without the advice, and the room it keeps for it.
    QHash<QWidget*, int> m_cardHeights;
    QHash<QWidget*, QSpacerItem*> m_guidanceRooms;
    static constexpr int guidanceInset = 20;
    bool m_transitioning = false;
    // Each element's colours for the current scheme.
    QList<std::function<void(ColorScheme)>> m_themers;
};

} // namespace corvane
