#pragma once

#include "app/ui/settings/transcription/TileOptionRow.h"
#include "app/ui/settings/transcription/TranscriptionPaneModel.h"

namespace corvane::SettingsUI {

// One provider the user can choose: its tile, title and description, the
// "(Download Required)" note while the on-device models are missing, and a
// check mark while chosen. A disabled on-device row ignores clicks.
class ProviderOptionRow : public TileOptionRow {
    Q_OBJECT
public:
    explicit ProviderOptionRow(TranscriptionProviderType provider, QWidget* parent = nullptr);

    TranscriptionProviderType provider() const { return m_provider; }
    const TranscriptionPaneModel::ProviderOption& option() const { return m_option; }
    void setOption(const TranscriptionPaneModel::ProviderOption& option);

private:
    TranscriptionProviderType m_provider;
    TranscriptionPaneModel::ProviderOption m_option;
};

} // namespace corvane::SettingsUI
