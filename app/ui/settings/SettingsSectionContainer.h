#pragma once

#include "app/look/WorkspaceStyle.h"

#include <QScrollArea>

#include <optional>

class QVBoxLayout;

namespace corvane::SettingsUI {

class SettingsLabel;

// The frame of every settings pane: a scrolling column without scroll bars,
// a header of a large badge and the pane's title, then the pane's groups,
// on the settings background of the scheme in effect.
class SettingsSectionContainer : public QScrollArea {
    Q_OBJECT
public:
    // `titleKey` is looked up in the string table.
    SettingsSectionContainer(const QString& titleKey, const QString& icon, std::optional<WorkspaceIconTone> iconTone,
        QWidget* parent = nullptr);

    // Adds a block below the ones already there; the container owns it.
    void addContent(QWidget* block);
    QVBoxLayout* contentLayout() const { return m_content; }
    QWidget* header() const { return m_header; }
    SettingsLabel* titleLabel() const { return m_title; }

private:
    void repaintBackground();

    QWidget* m_header = nullptr;
    SettingsLabel* m_title = nullptr;
    QVBoxLayout* m_content = nullptr;
};

} // namespace corvane::SettingsUI
