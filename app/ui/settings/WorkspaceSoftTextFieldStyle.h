#pragma once

#include "app/look/WorkspaceStyle.h"

#include <QObject>

class QLineEdit;

namespace corvane::SettingsUI {

// The soft look of the settings panes' text fields: no frame of its own, a
// faint rounded fill with a hairline outline, 30 points high, and dimmer
// text while disabled. Applied to a line edit, it stays with it and follows
// the theme and the field's enabled state.
class WorkspaceSoftTextFieldStyle : public QObject {
    Q_OBJECT
public:
    struct Look {
        QColor text;
        QColor fill;
        QColor outline;
    };

    static constexpr qreal height = 30;
    static constexpr qreal horizontalPadding = 10;
    static constexpr qreal cornerRadius = 7;
    static constexpr qreal fontSize = 13;

    static Look resolve(ColorScheme scheme, bool enabled);
    // The style becomes a child of `field`.
    static WorkspaceSoftTextFieldStyle* apply(QLineEdit* field);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    explicit WorkspaceSoftTextFieldStyle(QLineEdit* field);
    void recolour();

    QLineEdit* m_field;
};

} // namespace corvane::SettingsUI
