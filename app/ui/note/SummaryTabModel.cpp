/*
 * Holds the state behind a note's summary tab and decides when to generate, rejoin or store a
 * summary. Output travels on two paths: live events go through forwardGenerationEvents to the
 * page's bridge while the note's own summary is selected, and finished texts go through the
 * completion made by storingUnder to storeResult. The selected style steers both, so methods that
 * change it do so before they read anything derived from it. What the widgets show is computed on
 * demand from the note, the catalog and the generation object; the changed signal tells them to
 * ask again.
 */
#include "app/ui/note/SummaryTabModel.h"

#include "app/ai/SummaryBridge.h"
#include "app/ai/SummaryStyleCatalog.h"
#include "app/models/ErrorAlertState.h"
#include "app/models/NavigationCoordinator.h"
#include "app/settings/SettingsModel.h"
#include "core/async/Clock.h"
#include "core/model/Note.h"
#include "core/telemetry/AnalyticsEventCatalog.h"
#include "core/telemetry/AnalyticsService.h"
#include "core/telemetry/Log.h"
#include "core/util/ErrorDescription.h"
#include "core/util/Graphemes.h"
#include "core/util/Localized.h"
#include "core/util/LocalizedText.h"
#include "core/util/UuidString.h"
#include "platform/persistence/ModelContext.h"

#include <QLoggingCategory>
#include <QPointer>

namespace corvane {

namespace {

Q_LOGGING_CATEGORY(summaryTabLog, "io.velbor.corvane.AI")

QString summaryNoContentText()
{
    return localizedKey("ai.add_some_content_or_transcription_first", "Add some content or transcription first");
}

} // namespace

// Works on a copy, so the caller's set keeps its empty entries. Services that were passed in are
// kept, and the shared ones are looked up just for the gaps.
SummaryTabServices SummaryTabServices::resolved() const
{
    SummaryTabServices s = *this;
    if (!s.catalog)
        s.catalog = &SummaryStyleCatalog::shared();
    if (!s.summaryLanguage)
        s.summaryLanguage = &SettingsModel::shared().transcription().summaryLanguage;
    if (!s.analytics)
        s.analytics = &AnalyticsService::shared();
    // This has to follow the choice of analytics above: a caller who passes one analytics service
    // then gets both the tab's and the generation's events in it.
    if (!s.generation.analytics)
        s.generation.analytics = s.analytics;
    if (!s.clock)
        s.clock = &Clock::system();
    if (!s.alerts)
        s.alerts = &ErrorAlertState::shared();
    if (!s.navigation)
        s.navigation = &NavigationCoordinator::shared();
    return s;
}

// Members are built in the order the header declares them: the generation object takes its
// services from the resolved set, and the last summary is read through m_note because the
// parameter has been moved from by then.
SummaryTabModel::SummaryTabModel(
    std::shared_ptr<Note> note, ModelContext* context, SummaryTabServices services, QObject* parent)
    : QObject(parent)
    , m_note(std::move(note))
    , m_context(context)
    , m_services(services.resolved())
    , m_bridge(std::make_unique<SummaryBridge>())
    , m_generation(std::make_unique<SummaryGenerationLogic>(m_services.generation))
    , m_selectedStyle(QString::fromLatin1(noteSummarySlug))
    , m_lastSummary(m_note->summary())
{
    for (auto signal : { &SummaryGenerationLogic::isGeneratingChanged, &SummaryGenerationLogic::streamingTextChanged,
             &SummaryGenerationLogic::errorMessageChanged })
        connect(m_generation.get(), signal, this, &SummaryTabModel::changed);
    // Titles, cached text and the enabled state of the style menu come straight from the catalog,
    // so its changes have to be announced as the model's own.
    connect(m_services.catalog, &SummaryStyleCatalog::stylesChanged, this, &SummaryTabModel::changed);
    connect(m_services.catalog, &SummaryStyleCatalog::plainResultsChanged, this, &SummaryTabModel::changed);
    connect(m_services.navigation, &NavigationCoordinator::summaryGenerationRequested, this,
        &SummaryTabModel::handleGenerationRequest);
    // Writes are announced even when the value stays; only a change counts.
    m_summaryObservation = m_note->observe(Note::Summary, [this] {
        const std::optional<QString> summary = m_note->summary();
        if (summary == m_lastSummary)
            return;
        // The new value is remembered before the handlers run, so a write made during one of them
        // is compared with this value and not with the outdated one.
        m_lastSummary = summary;
        handleSummaryChange(summary);
        Q_EMIT changed();
    });
    // One reader serves the model for its whole life. It is started here, before any generation
    // can be started through the model, so the first events find it in place.
    QCoro::connect(forwardGenerationEvents(m_generation->makeEventStream()), this, [] {});
}

// Defined here because the header only forward-declares SummaryBridge, and the unique pointer
// needs the complete type to delete it.
SummaryTabModel::~SummaryTabModel() = default;

// Derived values ----------------------------------------------------------------

bool SummaryTabModel::isNoteSummarySelected() const { return m_selectedStyle == QLatin1String(noteSummarySlug); }

bool SummaryTabModel::hasContent() const { return !m_note->userNotes().isEmpty() || m_note->hasTranscription(); }

QString SummaryTabModel::cachedPlainText() const
{
    // Results are kept by note and then by style. A missing note or style gives an empty string,
    // so callers cannot tell it from a stored empty text.
    const auto& results = m_services.catalog->plainResults();
    const auto note = results.constFind(m_note->id());
    if (note == results.cend())
        return {};
    return note->value(m_selectedStyle);
}

bool SummaryTabModel::hasSummaryContent() const
{
    return isNoteSummarySelected() ? m_note->hasSummary() : !cachedPlainText().isEmpty();
}

// Requests name the note's own summary by leaving the style out; locally it still has a slug,
// which is used for selection and storing.
std::optional<QString> SummaryTabModel::serverStyle() const
{
    if (isNoteSummarySelected())
        return std::nullopt;
    return m_selectedStyle;
}

// The raw value "auto" becomes no language at all; other raw values are passed on unchanged.
std::optional<QString> SummaryTabModel::summaryLanguageCode() const
{
    const QString raw = toRaw(m_services.summaryLanguage->value());
    if (raw == QLatin1String("auto"))
        return std::nullopt;
    return raw;
}

bool SummaryTabModel::showsToolbar() const { return hasSummaryContent() || m_generation->isGenerating(); }

// The order of the tests is the rule: an error hides even an existing summary until the message is
// cleared by a new start or a change of style. While generating, the target view is already shown
// although it may have no text yet.
SummaryTabModel::Content SummaryTabModel::content() const
{
    if (m_generation->errorMessage())
        return Content::error;
    if (hasSummaryContent() || m_generation->isGenerating())
        return isNoteSummarySelected() ? Content::webView : Content::plainText;
    return Content::empty;
}

QString SummaryTabModel::plainText() const
{
    return m_generation->isGenerating() ? m_generation->streamingText() : cachedPlainText();
}

QString SummaryTabModel::styleMenuTitle() const
{
    if (const auto style = m_services.catalog->styleForSlug(m_selectedStyle))
        return displayName(*style);
    // No style chosen, or one the server no longer lists: the note's own
    // summary, under the name the application gives it.
    SummaryStyle noteSummary;
    noteSummary.slug = QStringLiteral("note-summary");
    return displayName(noteSummary);
}

bool SummaryTabModel::isStyleMenuEnabled() const { return !m_services.catalog->styles().isEmpty(); }

QString SummaryTabModel::generateItemTitle() const
{
    return hasSummaryContent() ? localizedKey("ai.regenerate", "Regenerate") : localizedKey("ai.generate", "Generate");
}

QString SummaryTabModel::generateItemSymbol() const
{
    return hasSummaryContent() ? QStringLiteral("arrow.clockwise") : QStringLiteral("sparkles");
}

bool SummaryTabModel::isGenerateItemEnabled() const { return !m_generation->isGenerating() && hasContent(); }

// Operations ----------------------------------------------------------------------

SummaryGenerationLogic::Completion SummaryTabModel::storingUnder(const QString& style)
{
    // The result may arrive after the tab is gone, hence the guarded pointer. The style is copied,
    // so a text is filed under the style it was requested for even if the user has since selected
    // another.
    QPointer<SummaryTabModel> self(this);
    return [self, style](const QString& text) {
        if (self)
            self->storeResult(style, text);
    };
}

// Marks the generation as running before any check, so each early return has to clear that mark
// again. The style, language and note id are read up front, and the result comes back later
// through storeResult.
void SummaryTabModel::startGeneration(bool isRegenerate)
{
    // The page shows only the note's own summary. Other styles are drawn from the streaming text
    // and leave the bridge alone.
    if (isNoteSummarySelected())
        m_bridge->startStreaming();
    const std::optional<QString> language = summaryLanguageCode();
    const std::optional<QString> style = serverStyle();
    const bool content = hasContent();
    // Counts visible characters, not code units: notes with "né" and a transcription of 10
    // characters give 12, however the accent is encoded.
    const qint64 contentLength
        = qint64(graphemeCount(m_note->userNotes()) + graphemeCount(m_note->transcriptionText()));
    const QUuid noteId = m_note->id();
    const QString storedUnder = m_selectedStyle;

    m_generation->setIsGenerating(true);
    m_generation->setStreamingText(QString());
    m_generation->setErrorMessage(std::nullopt);
    if (!content) {
        // The error is set before the running mark is cleared, so content() goes directly to the
        // error view and does not pass through the empty state.
        m_generation->setErrorMessage(summaryNoContentText());
        m_generation->setIsGenerating(false);
        // The bridge may already be in streaming mode. This event makes forwardGenerationEvents
        // finish it with the stored summary.
        m_generation->yield(SummaryStreamEvent::error(*m_generation->errorMessage()));
        return;
    }
    m_services.analytics->track(
        AIEvents::SummaryGenerate(uuidString(noteId), contentLength, isRegenerate, QStringLiteral("manual")));
    if (!m_context) {
        qCWarning(summaryTabLog, "Summary: no model context to generate with");
        m_generation->setIsGenerating(false);
        return;
    }
    QCoro::connect(
        m_generation->generate(m_note, *m_context, noteId, isRegenerate, language, style, storingUnder(storedUnder)),
        this, [] {});
}

// Takes the same choice in two forms: for the note's own summary no style and "note-summary", for
// another style its slug twice. The first goes into the request, the second decides where the
// result is stored.
void SummaryTabModel::resume(std::optional<QString> style, const QString& storedUnder)
{
    QCoro::connect(m_generation->resumeActiveJob(
                       m_note->id(), std::move(style), m_generation->isGenerating(), storingUnder(storedUnder)),
        this, [] {});
}

// Restores the note's last style before anything reads the selection; otherwise the job looked for
// at the end would be that of the default style.
void SummaryTabModel::handleAppear()
{
    QCoro::connect(m_services.catalog->loadStyles(), this, [] {});
    const auto last = m_services.catalog->lastSelection().constFind(m_note->id());
    if (last != m_services.catalog->lastSelection().cend() && *last != m_selectedStyle) {
        m_selectedStyle = *last;
        Q_EMIT changed();
    }
    if (const auto summary = m_note->summary(); summary && !summary->isEmpty())
        m_bridge->setContent(*summary);
    // Other styles draw the streaming text while generating, so text left from an earlier run is
    // dropped before a job is rejoined.
    if (serverStyle())
        m_generation->setStreamingText(QString());
    if (!m_note->aiRequestSyncBlocker())
        resume(serverStyle(), m_selectedStyle);
}

// Only the stream task is cancelled here. When the tab is shown again, handleAppear looks for an
// active job and picks it up.
void SummaryTabModel::handleDisappear() { m_generation->cancelStreamTask(); }

// Switches the style, rejoins a job for it if there may be one, and generates at once when the
// note has content but no summary in that style. Selecting the current style again does nothing,
// so it does not disturb a running stream.
void SummaryTabModel::selectStyle(const QString& slug)
{
    if (slug == m_selectedStyle)
        return;
    // Cancelled while the old style is still selected, because forwardGenerationEvents judges
    // events by the selection at the time they arrive.
    m_generation->cancelStreamTask();
    m_selectedStyle = slug;
    m_services.catalog->setLastSelection(m_note->id(), slug);
    m_generation->setErrorMessage(std::nullopt);
    if (isNoteSummarySelected()) {
        if (const auto summary = m_note->summary(); summary && !summary->isEmpty())
            m_bridge->setContent(*summary);
        if (!m_note->aiRequestSyncBlocker())
            resume(std::nullopt, QString::fromLatin1(noteSummarySlug));
    } else {
        const auto& results = m_services.catalog->plainResults();
        const auto note = results.constFind(m_note->id());
        // Tests for the entry and not for its text, so a style with any stored result is not
        // looked up as a running job.
        const bool cached = note != results.cend() && note->contains(slug);
        if (!cached) {
            m_generation->setStreamingText(QString());
            if (!m_note->aiRequestSyncBlocker())
                resume(slug, slug);
        }
    }
    // Reads the selected style, so it has to come after the switch.
    syncVisibleSummaryText();
    Q_EMIT changed();
    if (!hasSummaryContent() && hasContent())
        startGeneration(false);
}

void SummaryTabModel::storeResult(const QString& style, const QString& text)
{
    if (style == QLatin1String(noteSummarySlug))
        saveNoteSummary(text);
    else
        m_services.catalog->setPlainResult(m_note->id(), style, text);
    // A result for a style that is no longer on screen is stored but must not replace the text
    // recorded as visible.
    if (style == m_selectedStyle)
        syncVisibleSummaryText();
    Q_EMIT changed();
}

void SummaryTabModel::saveNoteSummary(const QString& text)
{
    // The same text with a date counts as already saved and keeps its date. With the date missing,
    // the method goes on and supplies it. A note without a summary differs even from an empty
    // text.
    if (m_note->summary() == text && m_note->summaryGeneratedAt())
        return;
    m_note->setSummary(text);
    m_note->setSummaryGeneratedAt(m_services.clock->now());
    // Without a context the note is changed in memory and nothing is written.
    if (!m_context)
        return;
    try {
        m_context->save();
    } catch (const std::exception& error) {
        // The change stays in memory, so the next save writes it; the user
        // learns that it is not stored yet.
        qCWarning(summaryTabLog, "Summary: saving the note's summary failed: %s",
            qUtf8Printable(localizedDescription(error)));
        m_services.alerts->showError(error, QStringLiteral("Save summary"));
    }
}

void SummaryTabModel::syncVisibleSummaryText()
{
    const QString text = isNoteSummarySelected() ? m_note->summary().value_or(QString()) : cachedPlainText();
    m_services.catalog->setVisibleSummaryText(m_note->id(), text);
}

void SummaryTabModel::handleSummaryChange(const std::optional<QString>& summary)
{
    // During a generation the page is fed chunk by chunk, and setting the content here would
    // interfere with that stream. Changes from elsewhere reach the page only when idle.
    if (isNoteSummarySelected() && summary && !m_generation->isGenerating())
        m_bridge->setContent(*summary);
}

// The request is broadcast with a note id, so each model picks out its own. An existing summary in
// the selected style makes it a regeneration.
void SummaryTabModel::handleGenerationRequest(const QUuid& noteId)
{
    if (noteId == m_note->id())
        startGeneration(hasSummaryContent());
}

QCoro::Task<> SummaryTabModel::forwardGenerationEvents(SummaryEventStream stream)
{
    QPointer<SummaryTabModel> self(this);
    while (true) {
        QCoro::Task<std::optional<SummaryStreamEvent>> reading = stream.next();
        const std::optional<SummaryStreamEvent> event = co_await reading;
        // The model may have been destroyed while the coroutine was waiting. The local guarded
        // pointer has to be tested before any member is touched; an empty event marks the end of
        // the stream.
        if (!self || !event)
            co_return;
        // Events for other styles are still read, so the stream keeps moving, but they do not
        // reach the page.
        if (!isNoteSummarySelected())
            continue;
        switch (event->kind) {
        case SummaryStreamEvent::Kind::catchup:
            // Catch-up text replaces what the page has: with "ab" shown, a catch-up of "abc"
            // followed by the chunk "d" gives "abcd", not "ababcd".
            m_bridge->clear();
            m_bridge->startStreaming();
            m_bridge->appendChunk(event->text);
            break;
        case SummaryStreamEvent::Kind::chunk:
            m_bridge->appendChunk(event->text);
            break;
        case SummaryStreamEvent::Kind::complete:
            m_bridge->finishStreaming(event->text);
            break;
        case SummaryStreamEvent::Kind::error:
            // A failed run may have left partial text on the page, so the stored summary, or
            // nothing, is put back.
            m_bridge->finishStreaming(m_note->summary().value_or(QString()));
            break;
        }
    }
}

} // namespace corvane
