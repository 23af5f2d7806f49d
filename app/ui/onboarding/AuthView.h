#pragma once

#include "app/ui/onboarding/AuthViewModel.h"

#include <QWidget>

#include <memory>

class QFrame;
class QLabel;
class QPushButton;
class QTimeLine;

namespace corvane {

class AuthBenefitCarousel;
class AuthFilledButton;
class CustomSecureField;
class CustomTextField;

// The sign-in screen: one card centred on the page with the header, the
// benefit carousel, the Apple and Google buttons, the e-mail button or form,
// the error row and the privacy line. It lays out and forwards; the model
// holds the state. Child object names start with "auth.".
class AuthView final : public QWidget {
    Q_OBJECT
public:
    explicit AuthView(std::shared_ptr<AuthViewModel> model, QWidget* parent = nullptr);
    ~AuthView() override;

    AuthViewModel& model() const { return *m_model; }
    // The glow's opacity as drawn now.
    qreal glowOpacity() const;

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void changeEvent(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QWidget* buildCard(QWidget* parent);
    QWidget* buildForm(QWidget* parent);
    void refresh();
    void refreshColors();
    void refreshCarousel(bool animated);
    void setPulse(bool pulse);
    void setGlowOpacity(qreal opacity);
    QPixmap appIcon() const;

    std::shared_ptr<AuthViewModel> m_model;
    QFrame* m_card = nullptr;
    QLabel* m_icon = nullptr;
    QTimeLine* m_pulse = nullptr;
    QLabel* m_title = nullptr;
    QLabel* m_subtitle = nullptr;
    AuthBenefitCarousel* m_carousel = nullptr;
    AuthFilledButton* m_apple = nullptr;
    AuthFilledButton* m_google = nullptr;
    QPushButton* m_cancelWeb = nullptr;
    QLabel* m_dividerWord = nullptr;
    QList<QFrame*> m_dividerLines;
    QPushButton* m_emailButton = nullptr;
    QWidget* m_form = nullptr;
    QPushButton* m_signInMode = nullptr;
    QPushButton* m_registerMode = nullptr;
    CustomTextField* m_email = nullptr;
    CustomSecureField* m_password = nullptr;
    CustomSecureField* m_confirm = nullptr;
    AuthFilledButton* m_submit = nullptr;
    QPushButton* m_back = nullptr;
    QFrame* m_errorRow = nullptr;
    QLabel* m_errorIcon = nullptr;
    QLabel* m_errorText = nullptr;
    QLabel* m_privacy = nullptr;
    QLabel* m_notKept = nullptr;
    bool m_carouselShown = false;
    bool m_formShown = false;
    bool m_onScreen = false;
    bool m_emailHovered = false;
};

} // namespace corvane
