/*
 * Builds a grid of buttons from a fixed list of sample errors and shows the chosen one through an
 * alert state owned by this view. The constructor turns each sample into a button whose click
 * calls triggerTestError, which puts the error on that state, and the presenter is built on the
 * same state. Samples marked as retryable also pass a retry action, which only logs.
 */
#include "app/ui/settings/developer/ErrorTestingView.h"

#include "app/ui/settings/SettingsLabel.h"
#include "app/ui/settings/SettingsSymbol.h"
#include "app/ui/settings/WorkspaceControlButton.h"
#include "app/ui/settings/developer/DeveloperToolHeader.h"
#include "app/ui/shell/ErrorAlertPresenter.h"
#include "core/util/Localized.h"

#include <QHBoxLayout>
#include <QLoggingCategory>
#include <QVBoxLayout>

namespace corvane::SettingsUI {

namespace {
Q_LOGGING_CATEGORY(lcErrorTesting, "Settings")
}

ErrorTestingView::ErrorTestingView(QWidget* parent)
    : SettingsGroup(localized("Error Alert Testing"), parent)
{
    setObjectName(QStringLiteral("settings.developer.errorTesting"));
    auto* body = new QWidget;
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(12, 10, 12, 10);
    column->setSpacing(12);
    column->addWidget(developerToolHeader(QStringLiteral("exclamationmark.triangle.fill"),
        localized("Test Error Alerts"), localized("Trigger different error types to test UI")));
    const QList<Sample> all = samples();
    QHBoxLayout* line = nullptr;
    for (qsizetype i = 0; i < all.size(); ++i) {
        // Network, Timeout, Session, File; then Server, Auth, Transcription.
        if (i == 0 || i == 4) {
            // Index 0 opens the first row, so the pointer is set before any button is added. Index
            // 4 opens the second, which gives rows of four and three.
            line = new QHBoxLayout;
            line->setSpacing(8);
            column->addLayout(line);
        }
        auto* button
            = new WorkspaceControlButton(localized(all[i].button.toUtf8().constData()), WorkspaceControlButton::Variant::secondary);
        // The name uses the untranslated title, so button() finds it whatever the interface
        // language.
        button->setObjectName(QStringLiteral("settings.developer.error.") + all[i].button);
        // The lambda keeps its own copy because the list is local to the constructor and is gone
        // by the time a button is clicked.
        const Sample sample = all[i];
        connect(button, &QAbstractButton::clicked, this, [this, sample] { triggerTestError(sample); });
        line->addWidget(button);
        m_buttons << button;
        // A stretch closes each row, after index 3 and after the last, so the buttons keep to the
        // leading edge.
        if (i == 3 || i == all.size() - 1)
            line->addStretch(1);
    }
    addRow(body);
    m_presenter = new ErrorAlertPresenter(m_errorAlert, this);
}

QList<ErrorTestingView::Sample> ErrorTestingView::samples()
{
    // The order matters: the constructor breaks rows by index, so a sample added before "Server"
    // moves the break. The titles must stay unique, since they also form the object names.
    return {
        { QStringLiteral("Network"), APIError::networkUnavailable(), true },
        { QStringLiteral("Timeout"), APIError::timeout(QStringLiteral("Test operation")), true },
        { QStringLiteral("Session"), APIError::sessionExpired(), false },
        { QStringLiteral("File"), APIError::fileTooLarge(500), false },
        { QStringLiteral("Server"), APIError::serverUnavailable(), true },
        { QStringLiteral("Auth"), APIError::invalidCredentials(), false },
        { QStringLiteral("Transcription"), APIError::transcriptionFailed(500, QStringLiteral("Audio processing failed")),
            true },
    };
}

QCoro::Task<> ErrorTestingView::retryTapped()
{
    // Uses no view state, so it may still run after the view is gone. The co_return is what makes
    // this function a coroutine.
    qCInfo(lcErrorTesting, "Retry tapped");
    co_return;
}

WorkspaceControlButton* ErrorTestingView::button(const QString& title) const
{
    // Matches the exact untranslated title, such as "Timeout", and gives null for any other text.
    for (WorkspaceControlButton* button : m_buttons)
        if (button->objectName() == QStringLiteral("settings.developer.error.") + title)
            return button;
    return nullptr;
}

void ErrorTestingView::triggerTestError(const Sample& sample)
{
    // A default-built action is how a sample that can't be retried is passed on.
    m_errorAlert.show(sample.error, sample.retries ? ErrorAlertState::RetryAction(&ErrorTestingView::retryTapped)
                                                   : ErrorAlertState::RetryAction());
}

} // namespace corvane::SettingsUI
