/*
 * Adapts the text delivery to the dictation: one class moves focus and inserts text, the other
 * reads the field that has focus. Each inserter step notes its operation before it starts the
 * delivery's coroutine, because a QCoro task begins running at the call, not at the co_await.
 */
#include "app/dictation/DictationInserter.h"

#include "app/dictation/DictationOperation.h"
#include "app/dictation/DictationTextDelivery.h"

namespace corvane {

QString DictationTextInserter::errorMessage(const std::exception_ptr& error) const
{
    return DictationTextDelivery::errorMessage(error);
}

QCoro::Task<> TextDeliveryInserter::restoreTargetFocus(
    std::optional<RunningApplication> target, std::shared_ptr<DictationOperation> operation)
{
    // Held weakly and not cleared afterwards: deliveringOperation gives this operation until the
    // next step replaces it or its last owner lets go.
    m_operation = operation;
    QCoro::Task<> restoring = m_delivery.restoreTargetFocus(std::move(target));
    co_await restoring;
}

QCoro::Task<bool> TextDeliveryInserter::refocusStartElement(std::optional<RunningApplication> target,
    std::optional<StartFieldCapture> startElement, std::shared_ptr<DictationOperation> operation)
{
    m_operation = operation;
    // Must come before the refocus call, which is given only the target. Without a start element
    // the call is still made, with no element and false.
    m_delivery.setStartFocusedElement(
        startElement ? std::optional<AccessibilityElement>(startElement->element) : std::nullopt,
        startElement && startElement->isSecure);
    QCoro::Task<bool> refocusing = m_delivery.refocusStartElement(std::move(target));
    const bool confirmed = co_await refocusing;
    co_return confirmed;
}

QCoro::Task<InsertionResult> TextDeliveryInserter::insertText(
    QString text, bool focusConfirmed, std::shared_ptr<DictationOperation> operation)
{
    m_operation = operation;
    DictationTextDelivery::Operation current;
    if (operation) {
        // The lambda shares ownership of the operation, so its flags outlive this coroutine if
        // need be. The first call on an open operation sets the flag and returns true; a second
        // call, or one after the finish, returns false.
        current.claimInsertion = [operation] {
            if (operation->finished || operation->insertionClaimed)
                return false;
            operation->insertionClaimed = true;
            return true;
        };
    }
    QCoro::Task<InsertionResult> inserting = m_delivery.insertText(std::move(text), focusConfirmed, current);
    const InsertionResult result = co_await inserting;
    co_return result;
}

} // namespace corvane

namespace corvane {

QCoro::Task<std::optional<StartFieldCapture>> TextDeliveryFocusedField::focusedTextElement()
{
    FocusedFieldReader& reader = m_delivery.fieldReader();
    QCoro::Task<std::optional<FocusedTextElement>> finding = reader.focusedTextElement();
    const std::optional<FocusedTextElement> focused = co_await finding;
    if (!focused)
        co_return std::nullopt;
    StartFieldCapture capture { focused->element, focused->role, QString(), focused->isSecure };
    // For a secure field the value is not even requested, so its text stays empty.
    if (!capture.isSecure) {
        QCoro::Task<AccessibilityTextValue> reading = reader.readTextValue(focused->element);
        const AccessibilityTextValue value = co_await reading;
        capture.text = value.text;
    }
    co_return capture;
}

} // namespace corvane
