#pragma once

#include "app/look/WorkspaceStyle.h"

#include <QAbstractButton>

namespace corvane::SettingsUI {

// The one on-off switch of every settings pane: a small capsule track in the
// accent colour when on, a faint one when off, with a white knob.
class SettingsSwitch : public QAbstractButton {
    Q_OBJECT
public:
    explicit SettingsSwitch(QWidget* parent = nullptr);

    static constexpr qreal trackWidth = 32;
    static constexpr qreal trackHeight = 18;
    // Room round the track for the focus ring, which goes round it as it
    // goes round every other control, not over the track's own colour.
    static constexpr qreal ringMargin = 4;

    struct Look {
        QColor track;
        QColor knob;
        qreal opacity = 1;
    };
    static Look resolve(bool on, ColorScheme scheme, const QColor& accent, bool enabled);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    bool hitButton(const QPoint& pos) const override;
};

// The hairline between rows of a group, starting 48 points in so that it
// lines up with the rows' titles, not their badges.
class SettingsDivider : public QWidget {
    Q_OBJECT
public:
    explicit SettingsDivider(QWidget* parent = nullptr);

    static constexpr qreal inset = 48;
    static QColor color(ColorScheme scheme);

protected:
    void paintEvent(QPaintEvent* event) override;
};

} // namespace corvane::SettingsUI
