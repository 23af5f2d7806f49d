#include "app/dictation/DictationInserter.h"

#include "app/dictation/DictationOperation.h"
#include "app/dictation/DictationTextDelivery.h"

namespace corvane {

QString DictationTextInserter::errorMessage(const std::exception_ptr& error) const
{
    return DictationTextDelivery::errorMessage(error);
}

QCoro::Task<> TextDeliveryInserter::restoreTargetFocus(std::optional<RunningApplication> target)
{
    QCoro::Task<> restoring = m_delivery.restoreTargetFocus(std::move(target));
    co_await restoring;
}

QCoro::Task<bool> TextDeliveryInserter::refocusStartElement(
    std::optional<RunningApplication> target, std::optional<StartFieldCapture> startElement)
{
    m_delivery.setStartFocusedElement(
        startElement ? std::optional<AccessibilityElement>(startElement->element) : std::nullopt);
    QCoro::Task<bool> refocusing = m_delivery.refocusStartElement(std::move(target));
    const bool confirmed = co_await refocusing;
    co_return confirmed;
}

QCoro::Task<InsertionResult> TextDeliveryInserter::insertText(
    QString text, bool focusConfirmed, std::shared_ptr<DictationOperation> operation)
{
    DictationTextDelivery::Operation current;
    if (operation) {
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
