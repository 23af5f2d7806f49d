/*
 * Maps one provider's option from the pane model onto the content of a tile row, its enabled state
 * and its accessible texts; the model has already decided what is selected and available.
 */
#include "app/ui/settings/transcription/ProviderOptionRow.h"

#include "core/util/Localized.h"

namespace corvane::SettingsUI {

ProviderOptionRow::ProviderOptionRow(TranscriptionProviderType provider, QWidget* parent)
    : TileOptionRow(parent)
    , m_provider(provider)
{
    setObjectName(QStringLiteral("settings.transcription.provider.") + toRaw(provider));
}

void ProviderOptionRow::setOption(const TranscriptionPaneModel::ProviderOption& option)
{
    m_option = option;
    Content content;
    content.symbol = option.symbol;
    content.title = option.title;
    content.note = option.showsDownloadRequired ? localized("(Download Required)") : QString();
    content.description = option.description;
    content.tileInverted = option.isSelected;
    content.showsCheckMark = option.isSelected;
    content.titleDimmed = !option.isEnabled;
    setContent(content);
    // Disabling the widget stops its clicks and makes the base row paint at half opacity.
    setEnabled(option.isEnabled);
    setAccessibleName(option.accessibleName);
    setAccessibleDescription(option.description);
}

} // namespace corvane::SettingsUI
