#pragma once

#include <QWidget>

namespace corvane {

class RecentNotesSectionModel;

// The recent notes as note cards in as many columns of at least 220 pt,
// 14 apart, as the width holds. A click anywhere on a card selects its note.
class RecentNotesGrid final : public QWidget {
    Q_OBJECT
public:
    static constexpr int minimumCardWidth = 220;
    static constexpr int spacing = 14;

    explicit RecentNotesGrid(RecentNotesSectionModel& model, QWidget* parent = nullptr);

    static int columns(int width);
    int columns() const { return columns(width()); }
    // The card of the note at `index` of the model's recent notes.
    QRect cardRect(int index) const;
    int cardAt(const QPoint& point) const;

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void modelChanged();

    RecentNotesSectionModel& m_model;
    int m_pressed = -1;
};

} // namespace corvane
