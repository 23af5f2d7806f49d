/*
 * Gives the on-device speech code two value types, one for where a model stands and one for what
 * went wrong. Their static factories fill the fields a kind uses and leave the others at zero or
 * empty, so check the kind before reading a field. The state is compared by value to decide
 * whether listeners need telling. The error carries its raw parts, and description() turns them
 * into the text shown to the user.
 */
#pragma once

#include "core/util/ErrorDescription.h"

#include <QString>

#include <exception>

namespace corvane {

// Where one model family stands.
struct OnDeviceModelState {
    // partiallyDownloaded means the folder exists but a required model in it is missing or not yet
    // accepted; notDownloaded means there is no folder at all.
    enum class Kind { downloading, failed, notDownloaded, partiallyDownloaded, ready };
    Kind kind = Kind::notDownloaded;
    // A fraction, not a percentage: 0.25 is shown as 25%.
    double progress = 0; // downloading
    QString message; // failed

    static OnDeviceModelState downloading(double progress) { return { Kind::downloading, progress, {} }; }
    static OnDeviceModelState failed(QString message) { return { Kind::failed, 0, std::move(message) }; }
    static OnDeviceModelState notDownloaded() { return { Kind::notDownloaded, 0, {} }; }
    static OnDeviceModelState partiallyDownloaded() { return { Kind::partiallyDownloaded, 0, {} }; }
    static OnDeviceModelState ready() { return { Kind::ready, 0, {} }; }

    bool isDownloading() const { return kind == Kind::downloading; }
    bool isReady() const { return kind == Kind::ready; }

    // Compares the payload only for the kind that uses it. Two downloading states at 0.25 and 0.26
    // differ, so setState announces the step, while two ready states are equal whatever their
    // other fields hold.
    friend bool operator==(const OnDeviceModelState& a, const OnDeviceModelState& b)
    {
        if (a.kind != b.kind)
            return false;
        if (a.kind == Kind::downloading)
            return a.progress == b.progress;
        if (a.kind == Kind::failed)
            return a.message == b.message;
        return true;
    }
};

// The on-device speech service's error.
class OnDeviceSpeechError final : public DescribedError {
public:
    enum class Case {
        unsupportedLanguage,
        transcriptionFailed,
        diarizationFailed,
        insufficientDiskSpace,
        modelsNotDownloaded,
        diarizationNotAvailable,
    };

    static OnDeviceSpeechError unsupportedLanguage(QString code) { return { Case::unsupportedLanguage, code }; }
    // `cause`: the failure the message was made from, kept so callers can
    // tell audio that cannot be read from other failures.
    static OnDeviceSpeechError transcriptionFailed(QString message, std::exception_ptr cause = nullptr)
    {
        OnDeviceSpeechError error(Case::transcriptionFailed, message);
        error.m_cause = std::move(cause);
        return error;
    }
    static OnDeviceSpeechError diarizationFailed(QString message, std::exception_ptr cause = nullptr)
    {
        OnDeviceSpeechError error(Case::diarizationFailed, message);
        error.m_cause = std::move(cause);
        return error;
    }
    // Both amounts are in bytes; description() converts them to megabytes.
    static OnDeviceSpeechError insufficientDiskSpace(qint64 available, qint64 required)
    {
        OnDeviceSpeechError error(Case::insufficientDiskSpace, {});
        error.m_available = available;
        error.m_required = required;
        return error;
    }
    static OnDeviceSpeechError modelsNotDownloaded() { return { Case::modelsNotDownloaded, {} }; }
    static OnDeviceSpeechError diarizationNotAvailable() { return { Case::diarizationNotAvailable, {} }; }

    Case kind() const { return m_case; }
    const QString& text() const { return m_text; } // the language code or the message
    qint64 available() const { return m_available; }
    qint64 required() const { return m_required; }
    const std::exception_ptr& cause() const { return m_cause; }
    QString description() const override;

private:
    // Private, so an error is made through the factories, which pair each case with its own
    // fields.
    OnDeviceSpeechError(Case c, QString text)
        : m_case(c)
        , m_text(std::move(text))
    {
    }

    Case m_case;
    QString m_text;
    qint64 m_available = 0;
    qint64 m_required = 0;
    std::exception_ptr m_cause;
};

} // namespace corvane
