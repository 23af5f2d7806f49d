#include "app/ui/settings/permissions/PermissionsSettingsView.h"

#include "app/audio/PermissionProbes.h"
#include "app/audio/PermissionsModel.h"
#include "app/ui/settings/SettingsGroup.h"
#include "app/ui/settings/SettingsLabel.h"
#include "app/ui/settings/SettingsSwitch.h"
#include "app/ui/settings/WorkspaceControlButton.h"
#include "app/ui/settings/permissions/SettingsPermissionRow.h"
#include "core/util/Localized.h"

#include <QHBoxLayout>
#include <QShowEvent>
#include <QVBoxLayout>

namespace corvane::SettingsUI {

namespace {

SettingsLabel* permissionsGuidanceLabel(const char* name)
{
    auto* label = new SettingsLabel(QString(), 11, QFont::Normal, SettingsLabel::Tone::secondary);
    label->setObjectName(QString::fromLatin1(name));
    label->setWordWrap(true);
    label->setContentsMargins(4, 0, 4, 0);
    label->hide();
    return label;
}

} // namespace

PermissionsSettingsView::PermissionsSettingsView(PermissionProbes* probes, QWidget* parent)
    : SettingsSectionContainer(localized("Permissions"), QStringLiteral("lock.shield.fill"), std::nullopt, parent)
    , m_permissions(new PermissionsModel(probes, this))
{
    setObjectName(QStringLiteral("settings.pane.Permissions"));
    const struct {
        const char* title;
        const char* subtitle;
        const char* icon;
    } rows[] = {
        { "System Audio", "Required to capture meeting audio", "speaker.wave.2.fill" },
        { "Microphone", "Required to capture your voice", "mic.fill" },
        { "Assistive Voice Input", nullptr, "accessibility" },
        { "Calendar Access", "To show upcoming meetings", "calendar" },
    };
    for (const auto& row : rows) {
        const QString subtitle = row.subtitle
            ? localized(row.subtitle)
            : localized("permissions.label_accessibility_subtitle", "Lets dictation type into other applications");
        m_rows << new SettingsPermissionRow(localized(row.title), subtitle, QString::fromLatin1(row.icon));
    }
    auto* required = new SettingsGroup(localized("Required Permissions"));
    required->addRow(m_rows[0]);
    required->addRow(new SettingsDivider);
    required->addRow(m_rows[1]);
    auto* optional = new SettingsGroup(localized("Optional Permissions"));
    optional->addRow(m_rows[2]);
    optional->addRow(new SettingsDivider);
    optional->addRow(m_rows[3]);
    m_requiredGuidance = permissionsGuidanceLabel("settings.permissions.requiredGuidance");
    m_optionalGuidance = permissionsGuidanceLabel("settings.permissions.optionalGuidance");
    // The guidance stands under the group it concerns.
    auto* requiredBlock = new QWidget;
    auto* requiredColumn = new QVBoxLayout(requiredBlock);
    requiredColumn->setContentsMargins(0, 0, 0, 0);
    requiredColumn->setSpacing(8);
    requiredColumn->addWidget(required);
    requiredColumn->addWidget(m_requiredGuidance);
    auto* optionalBlock = new QWidget;
    auto* optionalColumn = new QVBoxLayout(optionalBlock);
    optionalColumn->setContentsMargins(0, 0, 0, 0);
    optionalColumn->setSpacing(8);
    optionalColumn->addWidget(optional);
    optionalColumn->addWidget(m_optionalGuidance);
    addContent(requiredBlock);
    addContent(optionalBlock);
    // What the session itself allows: no grant of Corvane's can change it,
    // so each row says what to do instead.
    const struct {
        const char* title;
        const char* icon;
    } sessionRows[] = {
        { "Global Hotkeys", "keyboard" },
        { "Typing Into Other Apps", "text.cursor" },
        { "Reading the Focused Field", "accessibility" },
        { "Screen Recording", "rectangle.dashed.badge.record" },
    };
    auto* session = new SettingsGroup(localized("This Desktop Session"));
    for (const auto& row : sessionRows) {
        if (!m_sessionRows.isEmpty())
            session->addRow(new SettingsDivider);
        m_sessionRows << new SettingsPermissionRow(localized(row.title), QString(), QString::fromLatin1(row.icon));
        // The desktop's own prompts come when a part starts: pressing here would ask nothing.
        m_sessionRows.back()->setCanAsk(false);
        session->addRow(m_sessionRows.back());
    }
    addContent(session);

    m_check
        = new WorkspaceControlButton(localized("Check Permissions"), WorkspaceControlButtonStyle::Variant::secondary);
    m_check->setObjectName(QStringLiteral("settings.permissions.check"));
    m_check->setSymbol(QStringLiteral("arrow.clockwise"));
    auto* checkLine = new QWidget;
    auto* checkRow = new QHBoxLayout(checkLine);
    checkRow->setContentsMargins(0, 0, 0, 0);
    checkRow->addWidget(m_check);
    checkRow->addStretch(1);
    addContent(checkLine);

    // The system never prompts for these two here: say what to check.
    connect(m_rows[0], &SettingsPermissionRow::allowRequested, this,
        [this] { showRequiredGuidance(QStringLiteral("Privacy_ScreenCapture")); });
    connect(m_rows[1], &SettingsPermissionRow::allowRequested, this,
        [this] { showRequiredGuidance(QStringLiteral("Privacy_Microphone")); });
    connect(m_rows[2], &SettingsPermissionRow::allowRequested, this,
        [this] { m_permissions->requestAccessibilityPermission(); });
    connect(m_rows[3], &SettingsPermissionRow::allowRequested, this, [this] {
        [](QPointer<PermissionsModel> model) -> QCoro::Task<> {
            QCoro::Task<> requesting = model->requestCalendarPermission();
            co_await requesting;
        }(m_permissions);
    });
    // The portals answer after the pane may have been shown.
    connect(&SessionDetector::shared(), &SessionDetector::changed, this, &PermissionsSettingsView::updateRows);
    connect(m_check, &QAbstractButton::clicked, this, [this] { refresh(); });
    // Published flags change right after this signal.
    connect(m_permissions, &PermissionsModel::willChange, this,
        [this] { QMetaObject::invokeMethod(this, &PermissionsSettingsView::updateRows, Qt::QueuedConnection); });
    updateRows();
}

PermissionsSettingsView::~PermissionsSettingsView() = default;

void PermissionsSettingsView::showEvent(QShowEvent* event)
{
    SettingsSectionContainer::showEvent(event);
    if (!event->spontaneous())
        refresh();
}

QCoro::Task<> PermissionsSettingsView::refresh()
{
    QPointer<PermissionsSettingsView> self(this);
    ++m_refreshing;
    QCoro::Task<> refreshing = m_permissions->refreshAllPermissions();
    co_await refreshing;
    if (!self)
        co_return;
    --m_refreshing;
    m_refreshedOnce = true;
    updateRows();
    Q_EMIT refreshed();
}

void PermissionsSettingsView::showRequiredGuidance(const QString& anchor)
{
    m_requiredGuidance->setText(PermissionsModel::guidanceText(anchor));
    m_requiredGuidance->show();
}

void PermissionsSettingsView::updateRows()
{
    // Until the first refresh has asked the desktop, nothing counts as known.
    const bool tap = m_refreshedOnce && m_permissions->systemAudioCaptureAvailable();
    m_rows[0]->setTitle(!m_refreshedOnce || tap ? localized("System Audio") : localized("Screen & System Audio"));
    m_rows[0]->setGranted(tap ? m_permissions->hasAudioTapPermission() : m_permissions->hasScreenCapturePermission());
    m_rows[1]->setGranted(m_permissions->hasMicrophonePermission());
    m_rows[2]->setGranted(m_permissions->hasAccessibilityPermission());
    m_rows[3]->setGranted(m_permissions->hasCalendarPermission());
    const SessionCapabilities session = m_permissions->probes().session();
    const SessionCapability capabilities[] = { SessionCapability::globalHotkeys, SessionCapability::synthesizedKeys,
        SessionCapability::focusedFieldReading, SessionCapability::screenCapture };
    for (int i = 0; i < m_sessionRows.size(); ++i) {
        m_sessionRows[i]->setSubtitle(PermissionsModel::sessionAdvice(capabilities[i], session));
        // A portal counts once the desktop's prompt was allowed; a desktop
        // shortcut is never known to be there.
        const CapabilityRoute route = session.route(capabilities[i]);
        m_sessionRows[i]->setGranted(m_refreshedOnce
            && (route == CapabilityRoute::x11
                || (route == CapabilityRoute::portal && session.portalGranted(capabilities[i]))));
    }
    const std::optional<PermissionGuidance>& guidance = m_permissions->guidance();
    const bool optionalAnchor = guidance
        && (guidance->anchor == QLatin1String("Privacy_Accessibility")
            || guidance->anchor == QLatin1String("Privacy_Calendars"));
    const bool optionalMissing
        = !m_permissions->hasAccessibilityPermission() || !m_permissions->hasCalendarPermission();
    m_optionalGuidance->setText(optionalAnchor ? guidance->text : QString());
    m_optionalGuidance->setVisible(optionalAnchor && optionalMissing);
    // A grant that arrived makes its advice moot.
    if (m_rows[0]->isGranted() && m_rows[1]->isGranted())
        m_requiredGuidance->hide();
}

} // namespace corvane::SettingsUI
