#pragma once

#include "core/transcription-types/APIError.h"

#include <QObject>

#include <functional>
#include <optional>

namespace corvane {

// The one application-wide error alert. Services report an error here and
// never open a window themselves; the alert view follows `changed`. Main
// thread only.
class ErrorAlertState final : public QObject {
    Q_OBJECT
public:
    using RetryAction = std::function<void()>;

    // Created on first use and kept for the process.
    static ErrorAlertState& shared();

    // Makes `error` the current one, with an optional retry for the alert's
    // button, and asks for the alert to be shown.
    void show(const APIError& error, RetryAction retry = {});
    // Any failure of the named operation: an APIError as it is, anything
    // else as an unknown error carrying its description.
    void showError(const std::exception& error, const QString& context, RetryAction retry = {});
    // Closes the alert.
    void dismiss();

    const std::optional<APIError>& currentError() const { return m_error; }
    const RetryAction& retryAction() const { return m_retry; }
    // The operation that failed, when the reporter named one.
    const QString& context() const { return m_context; }
    bool isPresented() const { return m_error.has_value(); }

Q_SIGNALS:
    void changed();

private:
    // The recording state holder keeps one of its own besides the shared one.
    friend class RootStore;
    ErrorAlertState() = default;

    std::optional<APIError> m_error;
    RetryAction m_retry;
    QString m_context;
};

} // namespace corvane
