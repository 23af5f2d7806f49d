#include "app/ui/shell/ErrorAlertPresenter.h"

#include "app/models/ErrorAlertState.h"
#include "core/util/Localized.h"

#include <QMessageBox>
#include <QPushButton>

namespace corvane {

ErrorAlertPresenter::ErrorAlertPresenter(ErrorAlertState& state, QWidget* window)
    : QObject(window)
    , m_state(state)
    , m_window(window)
{
    connect(&state, &ErrorAlertState::changed, this, &ErrorAlertPresenter::refresh);
    refresh();
}

void ErrorAlertPresenter::refresh()
{
    if (m_box) {
        m_box->disconnect(this);
        m_box->close();
        m_box = nullptr;
    }
    if (!m_state.isPresented() || !m_window)
        return;
    const APIError& error = *m_state.currentError();
    auto* box = new QMessageBox(m_window->window());
    box->setObjectName(QStringLiteral("errorAlert"));
    box->setWindowModality(Qt::WindowModal);
    box->setTextFormat(Qt::PlainText);
    box->setIcon(QMessageBox::Warning);
    box->setWindowTitle(m_state.context().isEmpty() ? error.userTitle() : m_state.context());
    box->setText(m_state.context().isEmpty() ? error.userTitle() : m_state.context());
    box->setInformativeText(error.userMessage());
    QPushButton* retry = nullptr;
    if (m_state.retryAction())
        retry = box->addButton(localized("Retry"), QMessageBox::AcceptRole);
    QPushButton* ok = box->addButton(localized("OK"), QMessageBox::RejectRole);
    box->setDefaultButton(retry ? retry : ok);
    box->setEscapeButton(ok);
    box->setAttribute(Qt::WA_DeleteOnClose);
    connect(box, &QMessageBox::buttonClicked, this, [this, retry](QAbstractButton* button) {
        // The alert closes first: a retry that fails again opens a new one.
        const ErrorAlertState::RetryAction action = button == retry ? m_state.retryAction() : nullptr;
        m_box = nullptr;
        m_state.dismiss();
        if (action)
            action();
    });
    m_box = box;
    box->open();
}

} // namespace corvane
