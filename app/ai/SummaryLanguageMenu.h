#pragma once

#include "app/models/SpeechLanguage.h"
#include "core/transcription-types/TranscriptionLanguageCatalog.h"

#include <QList>
#include <QString>

namespace corvane {

// One choice of the summary-language menu.
struct SummaryLanguageMenuEntry {
    SpeechLanguage language = SpeechLanguage::automatic;
    QString title; // the flag, one blank, the name
    bool checked = false; // shown with a check mark

    friend bool operator==(const SummaryLanguageMenuEntry&, const SummaryLanguageMenuEntry&) = default;
};

// The summary-language menu as drawn for one current value: its label, the
// Automatic entry, the popular languages between two dividers, and every
// other language under "More...". Entries compare by raw value.
struct SummaryLanguageMenu {
    QString label; // the closed menu's text
    SummaryLanguageMenuEntry automatic;
    QList<SummaryLanguageMenuEntry> popular;
    QString moreTitle;
    QList<SummaryLanguageMenuEntry> more;

    friend bool operator==(const SummaryLanguageMenu&, const SummaryLanguageMenu&) = default;
};

// Derived afresh from the current value and the catalogue's cloud model for
// this desktop; it holds no state of its own.
SummaryLanguageMenu buildLanguageMenu(
    SpeechLanguage current, const TranscriptionLanguageCatalog& catalog = TranscriptionLanguageCatalog::shared());

} // namespace corvane
