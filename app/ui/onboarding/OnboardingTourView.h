#pragma once

#include "app/ui/onboarding/TourModel.h"
#include "app/ui/onboarding/TourSlideViews.h"
#include "app/ui/onboarding/TourSpringValue.h"

#include <QList>
#include <QWidget>

class QAbstractButton;
class QStackedWidget;

namespace corvane {

// The onboarding tour's card: the four pages, the page dots, Skip and the
// main button in the page's accent colour. It grows into view a moment after
// it is shown.
class OnboardingTourView final : public QWidget {
    Q_OBJECT
public:
    static constexpr int cardWidth = TourSlideView::pageWidth;
    static constexpr int cardHeight = 460;

    explicit OnboardingTourView(TourModel::Dependencies dependencies, QWidget* parent = nullptr);
    ~OnboardingTourView() override;

    TourModel& model() { return m_model; }
    QStackedWidget* pages() const { return m_pages; }
    TourSlideView* slide(int page) const { return m_slides.value(page); }
    DictationSlide* dictationSlide() const;
    QAbstractButton* skipButton() const { return m_skip; }
    QAbstractButton* mainButton() const { return m_main; }
    QWidget* card() const { return m_card; }
    // The dots' fills as drawn when settled.
    QList<QColor> indicatorColors() const;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void pageChanged(int page);

    TourModel m_model;
    QWidget* m_card = nullptr;
    QStackedWidget* m_pages = nullptr;
    QList<TourSlideView*> m_slides;
    QWidget* m_indicator = nullptr;
    QAbstractButton* m_skip = nullptr;
    QAbstractButton* m_main = nullptr;
    TourSpringValue m_entrance;
};

} // namespace corvane
