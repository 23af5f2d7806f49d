#pragma once

#include <QAbstractButton>

namespace corvane::SettingsUI {

// A whole-row button of the Transcription pane: a 28-point symbol tile,
// inverted while the option is on, the title with an optional small note
// beside it, the description under it, and a check mark while checked.
class TileOptionRow : public QAbstractButton {
    Q_OBJECT
public:
    struct Content {
        QString symbol;
        QString title;
        QString note; // beside the title; none when empty
        QString description;
        bool tileInverted = false;
        bool showsCheckMark = false;
        bool titleDimmed = false;
    };

    explicit TileOptionRow(QWidget* parent = nullptr);

    const Content& content() const { return m_content; }
    void setContent(Content content);
    QSize sizeHint() const override;

    static constexpr qreal tileSize = 28;
    static constexpr qreal tileRadius = 6;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    Content m_content;
};

} // namespace corvane::SettingsUI
