#pragma once

#include <QAbstractButton>

#include <optional>

namespace corvane {

// A command of the account popover: its symbol in a small frame, the title
// and an optional subtitle. The whole row takes the click.
class WorkspacePopoverActionRow : public QAbstractButton {
    Q_OBJECT
public:
    WorkspacePopoverActionRow(
        QString title, std::optional<QString> subtitle, QString systemImage, QWidget* parent = nullptr);

    const QString& title() const { return m_title; }
    const std::optional<QString>& subtitle() const { return m_subtitle; }
    const QString& systemImage() const { return m_systemImage; }

    static constexpr qreal symbolFrame = 20;
    static constexpr qreal symbolSize = 13;
    static constexpr qreal spacing = 11;
    static constexpr qreal horizontalPadding = 5;
    static constexpr qreal verticalPadding = 6;

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_title;
    std::optional<QString> m_subtitle;
    QString m_systemImage;
};

} // namespace corvane
