#pragma once

#include "app/ui/library/TemplatePickerView.h"

#include <QAbstractButton>
#include <QWidget>

namespace corvane {

// One template's card in the picker's grid.
class TemplateCard : public QAbstractButton {
    Q_OBJECT
public:
    TemplateCard(TemplatePickerView& picker, NoteTemplate noteTemplate, QWidget* parent = nullptr);
    NoteTemplate noteTemplate() const { return m_template; }
    QSize sizeHint() const override;
    // The description as drawn: cut short with an ellipsis when it does not fit.
    QString shownDescription() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    TemplatePickerView& m_picker;
    NoteTemplate m_template;
};

// The picker's floating card: header with close, the grid of six templates
// and the footer with the Return hint. Keys go to the model.
class TemplatePickerPanel : public QWidget {
    Q_OBJECT
public:
    static constexpr int cardWidth = 520;

    TemplatePickerPanel(TemplatePickerView& picker, QWidget* parent = nullptr);
    TemplatePickerView& picker() const { return m_picker; }
    QList<TemplateCard*> cards() const { return m_cards; }

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    TemplatePickerView& m_picker;
    QList<TemplateCard*> m_cards;
};

} // namespace corvane
