/*
 * Holds the state behind the dictation screen and turns history records into rows ready to draw.
 * The setters and copying store their new state first and then emit changed, so a listener that
 * asks again for filteredRecords, row or emptyState gets the new values. The records themselves
 * stay in DictationService, whose historyChanged is passed on as the same signal. A row adds what
 * the record does not know, namely the copied mark, the retry offer and the clock's time, and
 * describe picks texts, colours and buttons from these.
 */
#include "app/ui/dictation/DictationViewModel.h"

#include "app/diagnostics/AppLogs.h"
#include "app/look/SystemColors.h"
#include "core/async/Clock.h"
#include "core/util/Localized.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QPointer>

namespace corvane {

using Button = DictationRecordRowModel::Button;

// Mixes elapsed seconds with local calendar days: the first hour goes by seconds, later steps by
// midnights passed. An entry from 23:00 read at 01:00 is two hours old but one day apart, so it
// reads "yesterday". The tests run from the shortest span up, and each relies on the earlier ones
// having failed. A date after now gives a negative difference and reads "now".
QString DictationRecordRowModel::relativeTime(const QDateTime& date, const QDateTime& now)
{
    const qint64 seconds = date.secsTo(now);
    const auto ago = [](const char* key, qint64 count) { return localizedFormat(key, { QString::number(count) }); };
    if (seconds < 60)
        return localized("now");
    if (seconds < 3600)
        return ago("%lld min. ago", seconds / 60);
    const qint64 days = date.toLocalTime().date().daysTo(now.toLocalTime().date());
    if (seconds < 86400 && days == 0)
        return ago("%lld hr. ago", seconds / 3600);
    // Day 0 can still get here after 86400 seconds, on a 25-hour day when the clocks go back.
    if (days <= 1)
        return localized("yesterday");
    if (days < 7)
        return ago("%lld days ago", days);
    if (days < 14)
        return localized("last week");
    // Rounded down: 14 to 20 days give 2 weeks, 28 to 30 give 4.
    if (days < 31)
        return ago("%lld wk. ago", days / 7);
    if (days < 61)
        return localized("last month");
    // A month counts as 30 days, so 61 days give 2 and 364 give 12.
    if (days < 365)
        return ago("%lld mo. ago", days / 30);
    if (days < 730)
        return localized("last year");
    return ago("%lld yr. ago", days / 365);
}

DictationRecordRowModel DictationRecordRowModel::describe(
    const DictationRecord& record, bool isCopied, bool hasRetry, bool isHovering, const QDateTime& now)
{
    using namespace SystemColors;
    DictationRecordRowModel row;
    // An error without audio cannot be retried and is drawn as a finished entry.
    row.failed = record.errorMessage.has_value() && record.audioFilePath.has_value();
    if (row.failed) {
        row.badgeSymbol = QStringLiteral("exclamationmark.triangle.fill");
        row.badgeColor = orange();
        row.badgeFill = SystemColors::withOpacity(orange(), 0.1);
        row.mainText = localized("Transcription failed");
        row.errorLine = *record.errorMessage;
    } else {
        row.badgeSymbol = record.wasInjected ? QStringLiteral("checkmark.circle.fill") : QStringLiteral("waveform");
        row.badgeColor = record.wasInjected ? green() : purple();
        row.badgeFill = SystemColors::withOpacity(purple(), 0.1);
        row.mainText = record.text;
    }
    row.timeText = relativeTime(record.createdAt, now);
    row.targetApp = record.targetApp;
    row.copySymbol = isCopied ? QStringLiteral("checkmark") : QStringLiteral("doc.on.doc");
    // An invalid colour stands for no special colour; DictationWidgets::setSymbol replaces it with
    // the secondary label colour.
    row.copyColor = isCopied ? green() : QColor();
    // Retry shows without hovering, and such a row has no copy button. A failed entry with no
    // retry handler takes the other branch, where isCopied keeps the buttons up so the check mark
    // is still seen after the pointer has left.
    if (row.failed && hasRetry) {
        row.buttons << Button::retry;
        if (isHovering)
            row.buttons << Button::remove;
    } else if (isHovering || isCopied) {
        row.buttons << Button::copy << Button::remove;
    }
    return row;
}

// m_clock is bound from m_deps, not from the moved-from parameter, which works because m_deps is
// declared first. The clock and the clipboard get defaults when unset; hotkeyText and retry may
// stay empty and are tested before use.
DictationViewModel::DictationViewModel(Dependencies dependencies, QObject* parent)
    : QObject(parent)
    , m_deps(std::move(dependencies))
    , m_clock(m_deps.clock ? *m_deps.clock : Clock::system())
{
    if (!m_deps.setClipboardText)
        m_deps.setClipboardText = [](const QString& text) { QGuiApplication::clipboard()->setText(text); };
    connect(m_deps.history, &DictationService::historyChanged, this, &DictationViewModel::changed);
}

QString DictationViewModel::tabIcon(Tab tab)
{
    return tab == Tab::history ? QStringLiteral("clock.arrow.circlepath") : QStringLiteral("arrow.left.arrow.right");
}

QString DictationViewModel::tabLabel(Tab tab)
{
    return tab == Tab::history ? localized("History") : localized("Auto-Replace");
}

void DictationViewModel::setSelectedTab(Tab tab)
{
    if (m_selectedTab == tab)
        return;
    m_selectedTab = tab;
    Q_EMIT changed();
}

void DictationViewModel::setSearchText(const QString& text)
{
    if (m_searchText == text)
        return;
    m_searchText = text;
    Q_EMIT changed();
}

// Keeps the history's order and looks only at the record's text, so an error message or target
// application is not searched. The search text is used as typed, spaces included.
QList<DictationRecord> DictationViewModel::filteredRecords() const
{
    const QList<DictationRecord>& all = m_deps.history->history();
    if (m_searchText.isEmpty())
        return all;
    // Letter case does not count; accents do.
    QList<DictationRecord> found;
    for (const DictationRecord& record : all) {
        if (record.text.contains(m_searchText, Qt::CaseInsensitive))
            found << record;
    }
    return found;
}

QString DictationViewModel::hotkeyText() const { return m_deps.hotkeyText ? m_deps.hotkeyText() : QString(); }

QString DictationViewModel::subtitle() const { return localizedFormat("%@ to start dictating", { hotkeyText() }); }

// The search text alone decides: a search over an empty history still reports no matches.
DictationViewModel::EmptyState DictationViewModel::emptyState() const
{
    if (!m_searchText.isEmpty())
        return { QStringLiteral("magnifyingglass"), localized("dictation.no_results_found", "No matching dictations"),
            std::nullopt };
    return { QStringLiteral("mic.slash"), localized("dictation.no_dictations_yet", "No dictations yet"),
        localizedFormat("Press %@ to start dictating.\nYour transcriptions will appear here.", { hotkeyText() }) };
}

bool DictationViewModel::offersRetry(const DictationRecord& record) const
{
    return m_deps.retry && record.errorMessage && record.audioFilePath;
}

DictationRecordRowModel DictationViewModel::row(const DictationRecord& record, bool isHovering) const
{
    return DictationRecordRowModel::describe(
        record, m_copiedId == record.id, offersRetry(record), isHovering, m_clock.now());
}

// With A copied at 0 ms and B at 1000 ms, A's callback at 1500 ms finds B's id and leaves it, and
// B's own callback clears the mark at 2500 ms.
void DictationViewModel::copyRecord(const DictationRecord& record)
{
    m_deps.setClipboardText(record.text);
    m_copiedId = record.id;
    Q_EMIT changed();
    // The callback runs when the record reference may no longer be valid, so it takes the id by
    // value.
    const QUuid id = record.id;
    QPointer<DictationViewModel> self(this);
    m_clock.schedule(copiedResetMs, this, [self, id] {
        // A later copy keeps its own check mark.
        if (!self || self->m_copiedId != id)
            return;
        self->m_copiedId.reset();
        Q_EMIT self->changed();
    });
}

void DictationViewModel::deleteRecord(const DictationRecord& record) { m_deps.history->deleteRecord(record.id); }

// Repeats the offer's test because calling an empty std::function would throw.
void DictationViewModel::retryRecord(const DictationRecord& record)
{
    if (offersRetry(record))
        m_deps.retry(record);
}

// Only raises the flag; nothing is cleared until answerClearHistory receives true.
void DictationViewModel::requestClearHistory()
{
    m_showClearConfirmation = true;
    Q_EMIT changed();
}

// Lowers the flag before clearing, so a change relayed meanwhile already finds the confirmation
// closed. A standard exception from clearing is logged and stops here, and changed is emitted
// whatever the answer.
void DictationViewModel::answerClearHistory(bool confirmed)
{
    m_showClearConfirmation = false;
    if (confirmed) {
        try {
            m_deps.history->clearHistory();
        } catch (const std::exception& error) {
            // The entries are gone; only their audio folder stayed.
            qCWarning(AppLogs::app(), "Clearing the dictation history left its audio: %s", error.what());
        }
    }
    Q_EMIT changed();
}

void DictationViewModel::hotkeyChanged() { Q_EMIT changed(); }

} // namespace corvane
