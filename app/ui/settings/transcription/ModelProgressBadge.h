#pragma once

#include "app/ui/settings/transcription/TranscriptionPaneModel.h"

#include <QWidget>

namespace corvane::SettingsUI {

// A small panel naming a model set with its state symbol and size.
class ModelProgressBadge : public QWidget {
    Q_OBJECT
public:
    explicit ModelProgressBadge(QWidget* parent = nullptr);

    const TranscriptionPaneModel::Badge& badge() const { return m_badge; }
    void setBadge(const TranscriptionPaneModel::Badge& badge);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    TranscriptionPaneModel::Badge m_badge;
};

} // namespace corvane::SettingsUI
