#pragma once

#include "app/ai/SummaryLanguageMenu.h"
#include "app/settings/Setting.h"
#include "app/settings/TranscriptionSettings.h"

#include <QAbstractButton>
#include <QPointer>

class QMenu;

namespace corvane {

// The compact summary-language menu: a globe, the current choice and an up
// chevron in the secondary colour, at its natural size. A click opens the
// menu; a choice writes the bound setting, which stores itself.
class SummaryLanguageMenuButton : public QAbstractButton {
    Q_OBJECT
public:
    using Selection = Setting<SpeechLanguage, SpeechLanguageCodec>;

    static constexpr qreal globeSize = 12;
    static constexpr qreal textSize = 11;
    static constexpr qreal chevronSize = 8;
    static constexpr qreal spacing = 4;

    // `selection` must outlive the button.
    explicit SummaryLanguageMenuButton(Selection& selection,
        const TranscriptionLanguageCatalog& catalog = TranscriptionLanguageCatalog::shared(),
        QWidget* parent = nullptr);

    // The menu as it would be drawn now.
    SummaryLanguageMenu model() const;
    // Fills `menu` with the entries for the current value of `selection`;
    // also the tab's overflow submenu.
    static void fillMenu(QMenu& menu, Selection& selection,
        const TranscriptionLanguageCatalog& catalog = TranscriptionLanguageCatalog::shared());
    // The open menu, if any.
    QMenu* openMenu() const { return m_menu; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void refresh(SpeechLanguage current);
    void openMenuBelow();

    Selection& m_selection;
    const TranscriptionLanguageCatalog& m_catalog;
    SettingSubscription m_subscription;
    QPointer<QMenu> m_menu;
};

} // namespace corvane
