#pragma once

#include <QByteArray>
#include <QString>

#include <exception>

namespace corvane {

// An error that carries its own user-facing text.
class DescribedError : public std::exception {
public:
    virtual QString description() const = 0;
    const char* what() const noexcept override;

private:
    mutable QByteArray m_what;
};

// The user-facing text of a caught error: the error's own description where
// it has one, the URL error's text, else what() read as UTF-8.
QString localizedDescription(const std::exception& error);
QString localizedDescription(const std::exception_ptr& error);

} // namespace corvane
