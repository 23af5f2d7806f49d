#pragma once

#include <QByteArray>
#include <QString>

#include <exception>

namespace corvane {

// The error of every AI operation.
class CoreAIError : public std::exception {
public:
    enum class Case { httpError, youtubeError, notAuthenticated, invalidResponse };

    static CoreAIError httpError(int statusCode);
    static CoreAIError youtubeError(QString message);
    static CoreAIError notAuthenticated();
    static CoreAIError invalidResponse();

    Case errorCase() const { return m_case; }
    int statusCode() const { return m_statusCode; }
    const QString& message() const { return m_message; }
    // The text shown to the user.
    QString description() const;
    const char* what() const noexcept override;

private:
    explicit CoreAIError(Case errorCase);

    Case m_case;
    int m_statusCode = 0;
    QString m_message;
    mutable QByteArray m_what;
};

} // namespace corvane
