#pragma once

#include "app/ai/SummaryGenerationLogic.h"
#include "app/settings/TranscriptionSettings.h"
#include "platform/persistence/PersistentModel.h"

#include <QObject>
#include <QString>
#include <QUuid>

#include <memory>
#include <optional>

namespace corvane {

class AnalyticsService;
class Clock;
class ErrorAlertState;
class ModelContext;
class NavigationCoordinator;
class Note;
class SummaryBridge;
class SummaryStyleCatalog;

// What the Summary tab uses of the rest of the application; empty entries
// fall back to the process-wide services.
struct SummaryTabServices {
    SummaryServices generation;
    SummaryStyleCatalog* catalog = nullptr;
    Setting<SpeechLanguage, SpeechLanguageCodec>* summaryLanguage = nullptr;
    AnalyticsService* analytics = nullptr;
    Clock* clock = nullptr;
    ErrorAlertState* alerts = nullptr; // where a failed save of the summary is shown
    NavigationCoordinator* navigation = nullptr;

    SummaryTabServices resolved() const;
};

// The state and rules of a note's Summary tab: the style on screen, the
// summary language, starting and catching up with generations, forwarding
// their events to the summary page, and storing each result: the note's own
// summary in the note, the other styles' results in the style catalog. The
// widgets draw it. Main thread.
class SummaryTabModel final : public QObject {
    Q_OBJECT
public:
    static constexpr const char* noteSummarySlug = "note-summary";

    // What the content area shows.
    enum class Content { error, webView, plainText, empty };

    // `context` saves the note after its summary is written; it must outlive
    // the model.
    SummaryTabModel(
        std::shared_ptr<Note> note, ModelContext* context, SummaryTabServices services = {}, QObject* parent = nullptr);
    ~SummaryTabModel() override;

    const std::shared_ptr<Note>& note() const { return m_note; }
    SummaryBridge& bridge() const { return *m_bridge; }
    SummaryGenerationLogic& generation() const { return *m_generation; }
    SummaryStyleCatalog& catalog() const { return *m_services.catalog; }
    Setting<SpeechLanguage, SpeechLanguageCodec>& summaryLanguage() const { return *m_services.summaryLanguage; }
    const QString& selectedStyle() const { return m_selectedStyle; }

    // Derived on every use.
    bool hasContent() const;
    QString cachedPlainText() const;
    bool hasSummaryContent() const;
    std::optional<QString> serverStyle() const;
    std::optional<QString> summaryLanguageCode() const;

    // What is on screen.
    bool showsToolbar() const;
    Content content() const;
    // The plain-text view's text: the streamed text while generating.
    QString plainText() const;
    QString styleMenuTitle() const;
    bool isStyleMenuEnabled() const;
    // The more menu's generate item.
    QString generateItemTitle() const;
    QString generateItemSymbol() const;
    bool isGenerateItemEnabled() const;

    // The operations of the tab.
    void startGeneration(bool isRegenerate);
    void handleAppear();
    void handleDisappear();
    void selectStyle(const QString& slug);
    void storeResult(const QString& style, const QString& text);
    void saveNoteSummary(const QString& text);
    void syncVisibleSummaryText();
    void handleSummaryChange(const std::optional<QString>& summary);
    void handleGenerationRequest(const QUuid& noteId);

Q_SIGNALS:
    // Anything on screen may have changed.
    void changed();

private:
    QCoro::Task<> forwardGenerationEvents(SummaryEventStream stream);
    SummaryGenerationLogic::Completion storingUnder(const QString& style);
    void resume(std::optional<QString> style, const QString& storedUnder);
    bool isNoteSummarySelected() const;

    std::shared_ptr<Note> m_note;
    ModelContext* m_context = nullptr;
    SummaryTabServices m_services;
    std::unique_ptr<SummaryBridge> m_bridge;
    std::unique_ptr<SummaryGenerationLogic> m_generation;
    QString m_selectedStyle;
    std::optional<QString> m_lastSummary;
    ObservationToken m_summaryObservation;
};

} // namespace corvane
