#pragma once

#include "app/ui/settings/SettingsLabel.h"

namespace corvane {

// A settings text held to one line: what does not fit is cut with an
// ellipsis, so a long name or address never widens its row. Plain text.
class TeamLineLabel : public SettingsUI::SettingsLabel {
    Q_OBJECT
public:
    TeamLineLabel(const QString& text, qreal size, QFont::Weight weight, Tone tone, QWidget* parent = nullptr);

    // The text as drawn at the present width.
    QString shownText() const;

    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
};

} // namespace corvane
