#include "app/ui/settings/meetings/MeetingDetectionSettingsView.h"

#include "app/settings/MeetingSettings.h"
#include "app/ui/common/PlainText.h"
#include "app/ui/settings/SettingsGroup.h"
#include "app/ui/settings/SettingsLabel.h"
#include "app/ui/settings/SettingsRow.h"
#include "app/ui/settings/SettingsSwitch.h"
#include "app/ui/settings/SettingsSymbol.h"
#include "app/ui/settings/WorkspaceControlButton.h"
#include "app/ui/settings/meetings/AppPickerSheet.h"
#include "app/ui/settings/meetings/MeetingAppListButton.h"
#include "app/ui/settings/meetings/MeetingEndBehaviorRow.h"
#include "app/ui/settings/meetings/MeetingReminderIntervalsView.h"
#include "app/ui/settings/meetings/MeetingServiceAppRow.h"
#include "core/util/Localized.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

namespace corvane::SettingsUI {

namespace {

using Mode = MeetingsPaneModel::AppListPickerMode;

// A switch row bound to a setting: written at a flip, redrawn from the
// group's changes.
SettingsSwitch* meetingSwitch(const char* name, const QString& title)
{
    auto* toggle = new SettingsSwitch;
    toggle->setCheckable(true);
    toggle->setObjectName(QString::fromLatin1(name));
    toggle->setAccessibleName(title);
    return toggle;
}

void bindSwitch(QObject* owner, SettingsSwitch* toggle, Setting<bool>& setting)
{
    QObject::connect(toggle, &QAbstractButton::toggled, owner, [&setting](bool on) {
        if (setting.value() != on)
            setting.set(on);
    });
}

void setChecked(SettingsSwitch* toggle, bool on)
{
    const QSignalBlocker block(toggle);
    toggle->setChecked(on);
}

// The padded column the app sections sit in.
QWidget* sectionColumn(QVBoxLayout*& layout)
{
    auto* column = new QWidget;
    layout = new QVBoxLayout(column);
    layout->setContentsMargins(12, 10, 12, 10);
    layout->setSpacing(8);
    return column;
}

void clearLayout(QVBoxLayout* layout)
{
    while (QLayoutItem* item = layout->takeAt(0)) {
        if (QWidget* widget = item->widget())
            widget->deleteLater();
        delete item;
    }
}

} // namespace

MeetingDetectionSettingsView::MeetingDetectionSettingsView(
    MeetingSettings& settings, MeetingsPaneModel::Services services, QWidget* parent)
    : SettingsSectionContainer(localized("Meetings"), QStringLiteral("video.fill"), WorkspaceIconTone::teal, parent)
    , m_settings(settings)
    , m_model(new MeetingsPaneModel(settings, services, this))
{
    setObjectName(QStringLiteral("settings.pane.Meetings"));

    auto* detection = new SettingsGroup(localized("Detection"));
    m_detection = meetingSwitch("settings.meetings.detection", localized("Auto-detect Meetings"));
    detection->addRow(new SettingsRow(localized("Auto-detect Meetings"),
        localized("Show overlay when meeting apps use microphone"), QStringLiteral("video.fill"), m_detection));

    auto* reminders = new SettingsGroup(localized("Calendar Reminders"));
    m_onlyLinks = meetingSwitch("settings.meetings.onlyLinks", localized("Show only meetings with links"));
    reminders->addRow(new SettingsRow(localized("Show only meetings with links"),
        localized("Only show events with video call links in Coming up"), QStringLiteral("link"), m_onlyLinks));
    m_reminders = meetingSwitch("settings.meetings.reminders", localized("Meeting Reminders"));
    reminders->addRow(new SettingsRow(localized("Meeting Reminders"), localized("Get notified before meetings start"),
        QStringLiteral("bell.fill"), m_reminders));
    m_chips = new MeetingReminderIntervalsView(MeetingReminderIntervalsView::standardIntervals(),
        [this](qint64 minutes) { m_model->toggleReminder(minutes); });
    m_chips->setObjectName(QStringLiteral("settings.meetings.reminderChips"));
    auto* reminderRow = new SettingsRow(
        localized("Remind me (min before)"), std::nullopt, QStringLiteral("clock.fill"), m_chips);
    reminderRow->setContentsMargins(0, 0, 0, 4);
    reminderRow->setObjectName(QStringLiteral("settings.meetings.reminderRow"));
    m_reminderRow = reminderRow;
    reminders->addRow(m_reminderRow);

    auto* links = new SettingsGroup(localized("Open Meeting Links"));
    links->addRow(buildLinkAppsSection());

    auto* recording = new SettingsGroup(localized("Recording"));
    m_autoRecord = meetingSwitch("settings.meetings.autoRecord", localized("Auto-record Meetings"));
    recording->addRow(new SettingsRow(localized("Auto-record Meetings"),
        localized("Automatically start recording when a meeting is detected"), QStringLiteral("record.circle"),
        m_autoRecord));

    auto* ending = new SettingsGroup(localized("When Meeting Ends"));
    m_autoStop = new MeetingEndBehaviorRow(localized("Auto-stop Recording"));
    ending->addRow(m_autoStop);

    auto* additional = new SettingsGroup(localized("Additional Apps"));
    additional->addRow(buildAppListSection(Mode::whitelist));
    auto* excluded = new SettingsGroup(localized("Excluded Apps"));
    excluded->addRow(buildAppListSection(Mode::blacklist));

    auto* builtIn = new SettingsGroup(localized("Built-in Apps"));
    auto* info = new QWidget;
    auto* infoLine = new QHBoxLayout(info);
    infoLine->setContentsMargins(12, 10, 12, 10);
    infoLine->setSpacing(12);
    infoLine->addWidget(new SettingsSymbol(QStringLiteral("info.circle.fill"), 16, QSize(24, 16),
                            SettingsLabel::Tone::primary, info),
        0, Qt::AlignTop);
    auto* infoTexts = new QVBoxLayout;
    infoTexts->setSpacing(4);
    infoTexts->addWidget(
        new SettingsLabel(localized("Automatically Detected"), 13, QFont::Normal, SettingsLabel::Tone::primary, info));
    auto* infoText = new SettingsLabel(localized("Zoom, Teams, FaceTime, Google Meet, Slack, Discord, Telegram, "
                                                 "Skype, Webex, and 50+ other apps are detected by default."),
        11, QFont::Normal, SettingsLabel::Tone::secondary, info);
    infoText->setWordWrap(true);
    infoTexts->addWidget(infoText);
    infoLine->addLayout(infoTexts, 1);
    builtIn->addRow(info);

    m_groups = { detection, reminders, links, recording, ending, additional, excluded, builtIn };
    static const char* const names[] = { "detection", "reminders", "links", "recording", "ending", "additional",
        "excluded", "builtIn" };
    for (qsizetype i = 0; i < m_groups.size(); ++i) {
        m_groups[i]->setObjectName(QStringLiteral("settings.meetings.group.") + QLatin1String(names[i]));
        addContent(m_groups[i]);
    }

    bindSwitch(this, m_detection, m_settings.detectionEnabled);
    bindSwitch(this, m_onlyLinks, m_settings.showOnlyMeetingsInComingUp);
    bindSwitch(this, m_reminders, m_settings.remindersEnabled);
    bindSwitch(this, m_autoRecord, m_settings.autoRecord);
    connect(m_autoStop, &MeetingEndBehaviorRow::chosen, this, [this](qint64 value) { m_model->chooseAutoStop(value); });
    // The group announces after a setting holds its new value.
    connect(&m_settings, &corvane::SettingsGroup::changed, this, &MeetingDetectionSettingsView::refresh);
    connect(m_model, &MeetingsPaneModel::pickerChanged, this, &MeetingDetectionSettingsView::refreshPicker);
    refresh();
}

MeetingDetectionSettingsView::~MeetingDetectionSettingsView()
{
    if (m_sheet)
        m_sheet->disconnect(this);
}

QWidget* MeetingDetectionSettingsView::sectionHeader(
    const QString& symbol, const QString& title, const QString& subtitle, QWidget* trailing)
{
    auto* header = new QWidget;
    auto* line = new QHBoxLayout(header);
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(12);
    line->addWidget(
        new SettingsSymbol(symbol, 16, QSize(24, 16), SettingsLabel::Tone::primary, header), 0, Qt::AlignVCenter);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    texts->addWidget(new SettingsLabel(title, 13, QFont::Normal, SettingsLabel::Tone::primary, header));
    auto* sub = new SettingsLabel(subtitle, 11, QFont::Normal, SettingsLabel::Tone::secondary, header);
    sub->setWordWrap(true);
    texts->addWidget(sub);
    line->addLayout(texts, 1);
    if (trailing) {
        trailing->setParent(header);
        line->addWidget(trailing, 0, Qt::AlignVCenter);
    }
    return header;
}

QWidget* MeetingDetectionSettingsView::buildLinkAppsSection()
{
    QVBoxLayout* layout = nullptr;
    QWidget* column = sectionColumn(layout);
    column->setObjectName(QStringLiteral("settings.meetings.linkApps"));
    layout->addWidget(sectionHeader(QStringLiteral("arrow.up.forward.app.fill"), localized("Preferred Apps"),
        localized("Choose which app opens links for each service"), nullptr));
    const struct {
        MeetingPlatform platform;
        const char* icon;
    } known[] = {
        { MeetingPlatform::googleMeet, "video.fill" },
        { MeetingPlatform::zoom, "video.fill" },
        { MeetingPlatform::teams, "person.3.fill" },
        { MeetingPlatform::webex, "video.fill" },
    };
    for (const auto& service : known) {
        auto* row = new MeetingServiceAppRow(*m_model, MeetingPlatforms::displayName(service.platform),
            QString::fromLatin1(service.icon), toRaw(service.platform), service.platform, false, column);
        layout->addWidget(row);
        m_knownRows.append(row);
    }
    m_serviceDivider = new SettingsDivider(column);
    m_serviceDivider->setObjectName(QStringLiteral("settings.meetings.customServicesDivider"));
    m_serviceDivider->setContentsMargins(0, 2, 0, 2);
    layout->addWidget(m_serviceDivider);
    auto* customBox = new QWidget(column);
    m_customServiceLayout = new QVBoxLayout(customBox);
    m_customServiceLayout->setContentsMargins(0, 0, 0, 0);
    m_customServiceLayout->setSpacing(8);
    layout->addWidget(customBox);
    auto* note = new SettingsLabel(localized("When you first open a meeting link, you'll be asked which app to use. "
                                             "Your choice is remembered."),
        11, QFont::Normal, SettingsLabel::Tone::secondary, column);
    note->setWordWrap(true);
    note->setContentsMargins(0, 4, 0, 0);
    layout->addWidget(note);
    return column;
}

QWidget* MeetingDetectionSettingsView::buildAppListSection(Mode mode)
{
    const bool excluded = mode == Mode::blacklist;
    QVBoxLayout* layout = nullptr;
    QWidget* column = sectionColumn(layout);
    column->setObjectName(excluded ? QStringLiteral("settings.meetings.excludedApps")
                                   : QStringLiteral("settings.meetings.customApps"));
    auto* add = new WorkspaceControlButton(localized("Add App"), WorkspaceControlButtonStyle::Variant::secondary);
    add->setObjectName(excluded ? QStringLiteral("settings.meetings.addExcluded")
                                : QStringLiteral("settings.meetings.addCustom"));
    connect(add, &QAbstractButton::clicked, this, [this, mode] { m_model->showAppPicker(mode); });
    layout->addWidget(excluded ? sectionHeader(QStringLiteral("minus.circle.fill"), localized("Ignore These Apps"),
                                     localized("Don't show overlay even if using microphone"), add)
                               : sectionHeader(QStringLiteral("plus.app.fill"), localized("Custom Meeting Apps"),
                                     localized("Apps to also monitor for meetings"), add));
    auto* rowsBox = new QWidget(column);
    auto* rows = new QVBoxLayout(rowsBox);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(4);
    layout->addWidget(rowsBox);
    if (excluded) {
        m_addExcluded = add;
        m_excludedRows = rows;
        auto* placeholder = new SettingsLabel(
            localized("No excluded apps"), 11, QFont::Normal, SettingsLabel::Tone::secondary, column);
        placeholder->setObjectName(QStringLiteral("settings.meetings.noExcludedApps"));
        placeholder->setContentsMargins(36, 0, 0, 0);
        m_excludedPlaceholder = placeholder;
        layout->addWidget(placeholder);
    } else {
        m_addCustom = add;
        m_customRows = rows;
    }
    return column;
}

void MeetingDetectionSettingsView::refresh()
{
    const bool detection = m_settings.detectionEnabled.value();
    setChecked(m_detection, detection);
    setChecked(m_onlyLinks, m_settings.showOnlyMeetingsInComingUp.value());
    setChecked(m_reminders, m_settings.remindersEnabled.value());
    setChecked(m_autoRecord, m_settings.autoRecord.value());
    m_reminderRow->setVisible(m_settings.remindersEnabled.value());
    m_chips->setSelectedMinutes(m_settings.reminderMinutes.value());
    m_autoStop->setSelection(m_settings.autoStopTimeout.value());
    // Groups 4 to 8 apply only to detected meetings.
    for (qsizetype i = 3; i < m_groups.size(); ++i)
        m_groups[i]->setVisible(detection);
    refreshAppList(Mode::whitelist);
    refreshAppList(Mode::blacklist);
    m_listsBuilt = true;
    refreshCustomServices();
    for (MeetingServiceAppRow* row : m_knownRows)
        row->refresh();
}

void MeetingDetectionSettingsView::refreshAppList(Mode mode)
{
    const bool excluded = mode == Mode::blacklist;
    const QStringList& entries = excluded ? m_settings.excludedApps.value() : m_settings.customApps.value();
    QStringList& shown = excluded ? m_shownExcluded : m_shownCustom;
    if (m_listsBuilt && shown == entries)
        return;
    shown = entries;
    QVBoxLayout* rows = excluded ? m_excludedRows : m_customRows;
    clearLayout(rows);
    for (const QString& entry : entries) {
        auto* row = new QWidget;
        auto* line = new QHBoxLayout(row);
        line->setContentsMargins(36, 0, 0, 0);
        auto* label = new SettingsLabel(entry, 12, QFont::Normal, SettingsLabel::Tone::secondary, row);
        label->setObjectName(QStringLiteral("settings.meetings.appEntry"));
        line->addWidget(label, 1);
        auto* remove = new MeetingAppListButton(row);
        remove->setObjectName(QStringLiteral("settings.meetings.removeApp"));
        remove->setAccessibleName(localizedFormat("Remove %@", { entry }));
        PlainText::setToolTip(remove, localizedFormat("Remove %@", { entry }));
        connect(remove, &QAbstractButton::clicked, this, [this, entry, mode] { m_model->removeApp(entry, mode); });
        line->addWidget(remove);
        rows->addWidget(row);
    }
    if (excluded)
        m_excludedPlaceholder->setVisible(entries.isEmpty());
}

void MeetingDetectionSettingsView::refreshCustomServices()
{
    const QStringList keys = m_model->customServiceKeys();
    if (keys != m_shownServiceKeys || (m_customServiceRows.isEmpty() && !keys.isEmpty())) {
        m_shownServiceKeys = keys;
        clearLayout(m_customServiceLayout);
        m_customServiceRows.clear();
        for (const QString& key : keys) {
            auto* row = new MeetingServiceAppRow(
                *m_model, key, QStringLiteral("globe"), key, MeetingPlatform::generic, true);
            m_customServiceLayout->addWidget(row);
            m_customServiceRows.append(row);
        }
    }
    m_serviceDivider->setVisible(!keys.isEmpty());
    for (MeetingServiceAppRow* row : m_customServiceRows)
        row->refresh();
}

void MeetingDetectionSettingsView::refreshPicker()
{
    if (!m_model->showingAppPicker()) {
        if (AppPickerSheet* sheet = m_sheet) {
            m_sheet = nullptr;
            sheet->disconnect(this);
            sheet->close();
            sheet->deleteLater();
        }
        return;
    }
    if (m_sheet)
        return;
    // Built afresh each time, so the search and the name start empty.
    auto* sheet = new AppPickerSheet(*m_model, m_model->pickerMode(), this);
    connect(sheet, &AppPickerSheet::selected, this, [this](const QString& name) { m_model->addApp(name); });
    connect(sheet, &AppPickerSheet::cancelled, this, [this] { m_model->dismissAppPicker(); });
    m_sheet = sheet;
    sheet->open();
}

QStringList MeetingDetectionSettingsView::customAppRows() const { return m_shownCustom; }

QStringList MeetingDetectionSettingsView::excludedAppRows() const { return m_shownExcluded; }

void MeetingDetectionSettingsView::clickRemove(Mode list, int row)
{
    QVBoxLayout* rows = list == Mode::blacklist ? m_excludedRows : m_customRows;
    if (QLayoutItem* item = rows->itemAt(row))
        if (item->widget())
            if (auto* button = item->widget()->findChild<MeetingAppListButton*>())
                button->click();
}

QList<MeetingServiceAppRow*> MeetingDetectionSettingsView::serviceRows() const
{
    return m_knownRows + m_customServiceRows;
}

} // namespace corvane::SettingsUI
