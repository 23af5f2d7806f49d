#pragma once

#include "app/models/SpeechLanguage.h"
#include "core/transcription-types/TranscriptionLanguageCatalog.h"

#include <QList>
#include <QPointer>
#include <QString>
#include <QWidget>

class QLineEdit;
class QToolButton;
class QVBoxLayout;

namespace corvane {

class RecordingWidgetView;

// One line of the language list.
struct LanguagePickerItem {
    enum class Kind { language, divider, header, noResults };
    Kind kind = Kind::language;
    SpeechLanguage language = SpeechLanguage::automatic;
    QString text; // the header's or the no-results text
    bool selected = false;

    friend bool operator==(const LanguagePickerItem&, const LanguagePickerItem&) = default;
};

// The speech language list of the record bar: automatic detection, the
// provider's popular languages and, while searching, its others. Choosing one
// makes it the default language and closes the popover.
class TranscriptionLanguagePicker {
public:
    // The search text without spaces and tabs at either end.
    static QString searchTerm(const QString& searchText);
    // By its own name or its code, ignoring case.
    static bool matches(SpeechLanguage language, const QString& term);
    static QList<LanguagePickerItem> items(const QString& searchText, TranscriptionProviderType provider,
        SpeechLanguage selected, const TranscriptionLanguageCatalog& catalog = TranscriptionLanguageCatalog::shared());
    // Sets the default language, even to the one it holds, and closes.
    static void choose(RecordingWidgetView& widget, SpeechLanguage language);
};

// The picker as a popup under the record bar, 240 points wide, its list at
// most 320 high. Hiding it, by a choice or a click outside, closes the
// popover and clears the search.
class TranscriptionLanguagePickerPopup : public QWidget {
    Q_OBJECT
public:
    static constexpr int popupWidth = 240;
    static constexpr int maxListHeight = 320;

    TranscriptionLanguagePickerPopup(
        RecordingWidgetView& widget, const TranscriptionLanguageCatalog& catalog, QWidget* parent = nullptr);

    QLineEdit* searchField() const { return m_search; }
    QToolButton* clearButton() const { return m_clear; }
    const QList<LanguagePickerItem>& shownItems() const { return m_items; }
    // Opens below `anchor`, centred on it.
    void popUpBelow(const QWidget& anchor);

protected:
    void hideEvent(QHideEvent* event) override;

private:
    void rebuild();

    RecordingWidgetView& m_widget;
    const TranscriptionLanguageCatalog& m_catalog;
    QLineEdit* m_search = nullptr;
    QToolButton* m_clear = nullptr;
    QWidget* m_list = nullptr;
    QVBoxLayout* m_listLayout = nullptr;
    QList<LanguagePickerItem> m_items;
};

} // namespace corvane
