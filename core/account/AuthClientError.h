#pragma once

#include <QByteArray>
#include <QString>

#include <exception>

namespace corvane {

// The errors of the token holder and the account operations.
class AuthClientError : public std::exception {
public:
    enum class Case {
        serverError,
        invalidCredentials,
        userAlreadyExists,
        invalidResponse,
        noAccessToken,
        sessionExpired
    };

    explicit AuthClientError(Case errorCase);
    // A rejected request: the status and the response text.
    static AuthClientError serverError(int statusCode, QString responseText);
    // The response text of a body: the body as UTF-8, or "Unknown error" when it is not UTF-8.
    static QString responseText(const QByteArray& body);
    // The server's own message in a response text: the joined "constraints" of a
    // "message" array, else a "message" text, else the text itself.
    static QString serverMessage(const QString& responseText);

    Case errorCase() const { return m_case; }
    int statusCode() const { return m_statusCode; }
    const QString& text() const { return m_text; }
    // The text shown to the user.
    QString description() const;
    const char* what() const noexcept override;

private:
    Case m_case;
    int m_statusCode = 0;
    QString m_text;
    mutable QByteArray m_what;
};

} // namespace corvane
