#pragma once

#include "app/dictation/FocusedField.h"
#include "app/dictation/InsertionResult.h"
#include "platform/desktop/ApplicationWorkspace.h"

#include <QString>

#include <qcoro/qcorotask.h>

#include <exception>
#include <memory>
#include <optional>

namespace corvane {

class DictationOperation;
class DictationTextDelivery;

// Puts a dictation's final text into the field it was meant for. Main
// thread; nothing here throws to the dictation.
class DictationTextInserter {
public:
    virtual ~DictationTextInserter() = default;

    // Brings the target application back to the front.
    virtual QCoro::Task<> restoreTargetFocus(
        std::optional<RunningApplication> target, std::shared_ptr<DictationOperation> operation)
        = 0;
    // Focuses the element captured at the start again; true when confirmed.
    virtual QCoro::Task<bool> refocusStartElement(std::optional<RunningApplication> target,
        std::optional<StartFieldCapture> startElement, std::shared_ptr<DictationOperation> operation)
        = 0;
    // Inserts the text for `operation` (claiming its insertion).
    virtual QCoro::Task<InsertionResult> insertText(
        QString text, bool focusConfirmed, std::shared_ptr<DictationOperation> operation)
        = 0;
    // The user-facing message of a failed dictation.
    virtual QString errorMessage(const std::exception_ptr& error) const;
};

// Text delivery behind that seam. The delivery's log lines belong to the
// operation whose step is running (`deliveringOperation`).
class TextDeliveryInserter final : public DictationTextInserter {
public:
    explicit TextDeliveryInserter(DictationTextDelivery& delivery)
        : m_delivery(delivery)
    {
    }
    QCoro::Task<> restoreTargetFocus(
        std::optional<RunningApplication> target, std::shared_ptr<DictationOperation> operation) override;
    QCoro::Task<bool> refocusStartElement(std::optional<RunningApplication> target,
        std::optional<StartFieldCapture> startElement, std::shared_ptr<DictationOperation> operation) override;
    QCoro::Task<InsertionResult> insertText(
        QString text, bool focusConfirmed, std::shared_ptr<DictationOperation> operation) override;

    std::shared_ptr<DictationOperation> deliveringOperation() const { return m_operation.lock(); }

private:
    DictationTextDelivery& m_delivery;
    std::weak_ptr<DictationOperation> m_operation;
};

// The focused field of the frontmost application, read through the
// delivery's field reader. A password field is reported without its text.
class TextDeliveryFocusedField final : public FocusedField {
public:
    explicit TextDeliveryFocusedField(DictationTextDelivery& delivery)
        : m_delivery(delivery)
    {
    }
    QCoro::Task<std::optional<StartFieldCapture>> focusedTextElement() override;

private:
    DictationTextDelivery& m_delivery;
};

} // namespace corvane
