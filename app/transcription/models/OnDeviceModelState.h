#pragma once

#include "core/util/ErrorDescription.h"

#include <QString>

namespace corvane {

// Where one model family stands.
struct OnDeviceModelState {
    enum class Kind { downloading, failed, notDownloaded, partiallyDownloaded, ready };
    Kind kind = Kind::notDownloaded;
    double progress = 0; // downloading
    QString message; // failed

    static OnDeviceModelState downloading(double progress) { return { Kind::downloading, progress, {} }; }
    static OnDeviceModelState failed(QString message) { return { Kind::failed, 0, std::move(message) }; }
    static OnDeviceModelState notDownloaded() { return { Kind::notDownloaded, 0, {} }; }
    static OnDeviceModelState partiallyDownloaded() { return { Kind::partiallyDownloaded, 0, {} }; }
    static OnDeviceModelState ready() { return { Kind::ready, 0, {} }; }

    bool isDownloading() const { return kind == Kind::downloading; }
    bool isReady() const { return kind == Kind::ready; }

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
    static OnDeviceSpeechError transcriptionFailed(QString message) { return { Case::transcriptionFailed, message }; }
    static OnDeviceSpeechError diarizationFailed(QString message) { return { Case::diarizationFailed, message }; }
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
    QString description() const override;

private:
    OnDeviceSpeechError(Case c, QString text)
        : m_case(c)
        , m_text(std::move(text))
    {
    }

    Case m_case;
    QString m_text;
    qint64 m_available = 0;
    qint64 m_required = 0;
};

} // namespace corvane
