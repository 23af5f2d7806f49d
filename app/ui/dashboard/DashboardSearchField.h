#pragma once

#include <QAbstractButton>

namespace corvane {

// A button drawn as the search field: the magnifier, "Search all notes" and
// the palette's keys as a badge, on the card surface. It takes no typing
// and binds no key; a click asks for the search palette.
class DashboardSearchField final : public QAbstractButton {
    Q_OBJECT
public:
    explicit DashboardSearchField(QWidget* parent = nullptr);

    QString placeholder() const;
    // The palette's keys in this desktop's notation.
    static QString shortcutBadge();

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
};

} // namespace corvane
