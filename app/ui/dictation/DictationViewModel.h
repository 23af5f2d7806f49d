#pragma once

#include "app/dictation/DictationService.h"

#include <QColor>
#include <QObject>
#include <QUuid>

#include <functional>
#include <optional>

namespace corvane {

class Clock;

// One history entry as its row shows it.
struct DictationRecordRowModel {
    enum class Button { retry, copy, remove };

    bool failed = false; // an error and audio to retry from
    QString badgeSymbol;
    QColor badgeColor;
    QColor badgeFill;
    QString mainText; // the text, or "Transcription failed"
    std::optional<QString> errorLine; // failed entries: the message, one line
    QString timeText;
    std::optional<QString> targetApp;
    QList<Button> buttons;
    QString copySymbol;
    QColor copyColor;

    static DictationRecordRowModel describe(
        const DictationRecord& record, bool isCopied, bool hasRetry, bool isHovering, const QDateTime& now);
    // "now", "5 min. ago", "3 hr. ago", "yesterday", "4 days ago", "last week", ...
    static QString relativeTime(const QDateTime& date, const QDateTime& now);
};

// The dictation screen: its tab, the search over the history, copying with
// its short-lived check mark, deletion, clearing behind a confirmation and
// the retry of failed entries. Main thread.
class DictationViewModel final : public QObject {
    Q_OBJECT
public:
    enum class Tab { history, replacements };

    struct Dependencies {
        DictationService* history = nullptr; // required
        Clock* clock = nullptr; // default: the system clock
        // The dictation hotkey's display text, now.
        std::function<QString()> hotkeyText;
        std::function<void(const QString& text)> setClipboardText; // default: the desktop clipboard
        // Transcribes a failed entry's audio again; none: no retry offered.
        std::function<void(const DictationRecord& record)> retry;
    };

    struct EmptyState {
        QString symbol;
        QString title;
        std::optional<QString> hint;
    };

    static constexpr qint64 copiedResetMs = 1500;

    explicit DictationViewModel(Dependencies dependencies, QObject* parent = nullptr);

    static QString tabIcon(Tab tab);
    static QString tabLabel(Tab tab);

    Tab selectedTab() const { return m_selectedTab; }
    void setSelectedTab(Tab tab);
    const QString& searchText() const { return m_searchText; }
    void setSearchText(const QString& text);
    std::optional<QUuid> copiedId() const { return m_copiedId; }
    bool showClearConfirmation() const { return m_showClearConfirmation; }

    QList<DictationRecord> filteredRecords() const;
    QString hotkeyText() const;
    QString subtitle() const;
    EmptyState emptyState() const;
    bool offersRetry(const DictationRecord& record) const;
    DictationRecordRowModel row(const DictationRecord& record, bool isHovering) const;

    void copyRecord(const DictationRecord& record);
    void deleteRecord(const DictationRecord& record);
    void retryRecord(const DictationRecord& record);
    void requestClearHistory();
    // The dialog's answer; false leaves the history alone.
    void answerClearHistory(bool confirmed);
    // The hotkey changed: texts that show it are redrawn.
    void hotkeyChanged();

Q_SIGNALS:
    void changed();

private:
    Dependencies m_deps;
    Clock& m_clock;
    Tab m_selectedTab = Tab::history;
    QString m_searchText;
    std::optional<QUuid> m_copiedId;
    bool m_showClearConfirmation = false;
};

} // namespace corvane
