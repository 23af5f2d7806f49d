/*
 * Holds the summary styles and the per-note texts shared between tabs, and signals a change only
 * when a value differs. A load awaits the AI client's list and passes it to setStyles, which sorts
 * it, stores it and marks the catalog loaded; a failure leaves that state alone and queues a log
 * entry. The catalog may be destroyed while a load is suspended, so its members are touched
 * afterwards only once a guarded pointer has been checked.
 */
#include "app/ai/SummaryStyleCatalog.h"

#include "app/diagnostics/DevLogService.h"
#include "app/server/AIService.h"
#include "core/ai/CoreAIService.h"
#include "core/util/ErrorDescription.h"
#include "core/util/LocalizedText.h"

#include <QPointer>

#include <algorithm>

namespace corvane {

SummaryStyleCatalog::SummaryStyleCatalog(Services services, QObject* parent)
    : QObject(parent)
    , m_services(services)
{
    // Null entries are filled in here, which lets loadStyles dereference both services without a
    // check.
    if (!m_services.ai)
        m_services.ai = &AIService::shared();
    if (!m_services.devLog)
        m_services.devLog = &DevLogService::shared();
}

SummaryStyleCatalog& SummaryStyleCatalog::shared()
{
    // Never deleted, so the reference stays valid even while static objects are destroyed at exit.
    static SummaryStyleCatalog* const instance = new SummaryStyleCatalog();
    return *instance;
}

void SummaryStyleCatalog::setLastSelection(const NoteTexts& value)
{
    if (m_lastSelection == value)
        return;
    m_lastSelection = value;
    Q_EMIT lastSelectionChanged();
}

void SummaryStyleCatalog::setVisibleSummaryText(const NoteTexts& value)
{
    if (m_visibleSummaryText == value)
        return;
    m_visibleSummaryText = value;
    Q_EMIT visibleSummaryTextChanged();
}

void SummaryStyleCatalog::setPlainResults(const StyleResults& value)
{
    if (m_plainResults == value)
        return;
    m_plainResults = value;
    Q_EMIT plainResultsChanged();
}

void SummaryStyleCatalog::setLastSelection(const QUuid& noteId, const QString& slug)
{
    const auto found = m_lastSelection.constFind(noteId);
    // A missing entry differs from an empty one: storing an empty slug for a new note still
    // inserts and notifies.
    if (found != m_lastSelection.cend() && *found == slug)
        return;
    m_lastSelection.insert(noteId, slug);
    Q_EMIT lastSelectionChanged();
}

void SummaryStyleCatalog::setVisibleSummaryText(const QUuid& noteId, const QString& text)
{
    const auto found = m_visibleSummaryText.constFind(noteId);
    if (found != m_visibleSummaryText.cend() && *found == text)
        return;
    m_visibleSummaryText.insert(noteId, text);
    Q_EMIT visibleSummaryTextChanged();
}

void SummaryStyleCatalog::setPlainResult(const QUuid& noteId, const QString& slug, const QString& text)
{
    // For a new note this adds an empty inner map; the lookup then misses, so the insert below
    // always fills it.
    QHash<QString, QString>& results = m_plainResults[noteId];
    const auto found = results.constFind(slug);
    if (found != results.cend() && *found == text)
        return;
    results.insert(slug, text);
    Q_EMIT plainResultsChanged();
}

QCoro::Task<> SummaryStyleCatalog::loadStyles()
{
    if (m_loaded)
        co_return;
    QPointer<SummaryStyleCatalog> self(this);
    QList<SummaryStyle> styles;
    try {
        QCoro::Task<QList<SummaryStyle>> asking = m_services.ai->core().summaryStyles();
        styles = co_await asking;
    } catch (...) {
        // Built before the check on `self` because it needs only the current exception, no member.
        const QString message
            = QStringLiteral("Failed to load summary styles: ") + localizedDescription(std::current_exception());
        if (!self)
            co_return;
        QPointer<DevLogService> devLog(m_services.devLog);
        // Queued, so the entry is added from the event loop and not inside this coroutine; the
        // lambda captures no catalog pointer and can run after the catalog is gone.
        QMetaObject::invokeMethod(
            m_services.devLog,
            [devLog, message] {
                if (devLog)
                    devLog->add(message, DevLogService::LogEntry::LogLevel::error, QStringLiteral("Summary"));
            },
            Qt::QueuedConnection);
        co_return;
    }
    if (!self)
        co_return;
    setStyles(std::move(styles));
}

void SummaryStyleCatalog::setStyles(QList<SummaryStyle> styles)
{
    // Sort orders 2, 1, 1 for A, B, C give B, C, A. Sorting comes before the comparison below, so
    // both sides are in display order.
    std::stable_sort(styles.begin(), styles.end(),
        [](const SummaryStyle& a, const SummaryStyle& b) { return a.sortOrder < b.sortOrder; });
    if (m_styles != styles) {
        m_styles = std::move(styles);
        Q_EMIT stylesChanged();
    }
    // An empty first list also counts as loaded, with no stylesChanged. Otherwise stylesChanged
    // comes first, and its listeners still see loaded() as false on the first load.
    if (!m_loaded) {
        m_loaded = true;
        Q_EMIT loadedChanged();
    }
}

std::optional<SummaryStyle> SummaryStyleCatalog::styleForSlug(const QString& slug) const
{
    // With duplicate slugs the one sorted first wins. The result is a copy, so it outlives a later
    // replacement of the list.
    for (const SummaryStyle& style : m_styles) {
        if (style.slug == slug)
            return style;
    }
    return std::nullopt;
}

QString displayName(const SummaryStyle& style)
{
    // Slugs are compared case-sensitively: "Note-TLDR" would fall through to the server's name.
    if (style.slug == QLatin1String("note-summary"))
        return localizedKey("summary.style_detailed", "Default");
    if (style.slug == QLatin1String("note-followup"))
        return localizedKey("summary.style_followup", "Follow-up");
    if (style.slug == QLatin1String("note-tldr"))
        return localizedKey("summary.style_tldr", "TL;DR");
    if (style.slug == QLatin1String("note-action-items"))
        return localizedKey("summary.style_action_items", "Action Items");
    return style.name;
}

} // namespace corvane
