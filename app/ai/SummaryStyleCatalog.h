#pragma once

#include "core/ai/AIRecords.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QString>
#include <QUuid>

#include <qcoro/qcorotask.h>

#include <optional>

namespace corvane {

class AIService;
class DevLogService;

// What the catalog uses of the rest of the application.
struct SummaryStyleCatalogServices {
    AIService* ai = nullptr; // default: the shared AI service
    DevLogService* devLog = nullptr; // default: the shared developer log
};

// The server's summary styles, loaded once per run, and what every Summary
// tab shares about each note while the application runs: the style last
// chosen, the text shown, and the results of the styles other than the
// note's own summary. Kept in memory only. Main thread.
class SummaryStyleCatalog final : public QObject {
    Q_OBJECT
public:
    using NoteTexts = QHash<QUuid, QString>;
    using StyleResults = QHash<QUuid, QHash<QString, QString>>;

    using Services = SummaryStyleCatalogServices;

    explicit SummaryStyleCatalog(Services services = {}, QObject* parent = nullptr);
    // Made on first use.
    static SummaryStyleCatalog& shared();

    // Sorted by sort order; equal orders keep the server's order.
    const QList<SummaryStyle>& styles() const { return m_styles; }
    // Set by the first successful load, never cleared.
    bool loaded() const { return m_loaded; }
    const NoteTexts& lastSelection() const { return m_lastSelection; }
    const NoteTexts& visibleSummaryText() const { return m_visibleSummaryText; }
    const StyleResults& plainResults() const { return m_plainResults; }

    // Equal values do not notify.
    void setLastSelection(const NoteTexts& value);
    void setVisibleSummaryText(const NoteTexts& value);
    void setPlainResults(const StyleResults& value);
    // One note's entry of the maps above.
    void setLastSelection(const QUuid& noteId, const QString& slug);
    void setVisibleSummaryText(const QUuid& noteId, const QString& text);
    void setPlainResult(const QUuid& noteId, const QString& slug, const QString& text);

    // Does nothing once loaded. A failure goes to the developer log and the
    // next call tries again. Loads are not merged: each success replaces
    // the list with its own.
    QCoro::Task<> loadStyles();
    // Sorted in as a load does (the screenshot tour's samples go through
    // here too); the catalog counts as loaded from then on.
    void setStyles(QList<SummaryStyle> styles);
    // Exact comparison; nothing when no style has the slug.
    std::optional<SummaryStyle> styleForSlug(const QString& slug) const;

Q_SIGNALS:
    void stylesChanged();
    void loadedChanged();
    void lastSelectionChanged();
    void visibleSummaryTextChanged();
    void plainResultsChanged();

private:
    Services m_services;
    QList<SummaryStyle> m_styles;
    bool m_loaded = false;
    NoteTexts m_lastSelection;
    NoteTexts m_visibleSummaryText;
    StyleResults m_plainResults;
};

// The name shown for a style: the application's own for the styles it
// knows by slug, the server's name for any other. Looked up on every call.
QString displayName(const SummaryStyle& style);

} // namespace corvane
