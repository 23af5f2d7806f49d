/*
 * Builds the Storage pane and keeps it in step with the view model it creates. Clicks go to the
 * model, the model emits changed, and refresh then writes the model's current answers into the
 * widgets, so a control never shows a choice the model has not taken. Confirmations take the same
 * path: refreshAlert opens or closes a message box to match the model's alert, and the button
 * pressed goes back through confirmAlert or dismissAlert.
 */
#include "app/ui/settings/storage/StorageSettingsView.h"

#include "app/look/IconRegistry.h"
#include "app/look/Theme.h"
#include "app/ui/common/ActivitySpinner.h"
#include "app/ui/common/PlainText.h"
#include "app/ui/settings/SettingsGroup.h"
#include "app/ui/settings/SettingsLabel.h"
#include "app/ui/settings/SettingsRow.h"
#include "app/ui/settings/SettingsSwitch.h"
#include "app/ui/settings/SettingsSymbol.h"
#include "app/ui/settings/WorkspaceControlButton.h"
#include "app/ui/shell/FocusRing.h"
#include "core/util/Localized.h"

#include <QHBoxLayout>
#include <QMessageBox>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QShowEvent>
#include <QStackedWidget>

namespace corvane::SettingsUI {

namespace {

constexpr qreal storageRadioSymbol = 14;

QString filesCount(int count)
{
    // The number goes in as text in place of %lld, so a count of 3 gives "3 files" with the
    // default wording.
    return fillPlaceholders(localized("storage.subtitle_files_count %lld", "%lld files"), { QString::number(count) });
}

// Digits of equal width keep sizes and counts from shifting sideways as they change. The style
// hint lets Qt choose another fixed-width font where no family goes by this name.
QFont storageMonospaced(qreal size, QFont::Weight weight = QFont::Normal)
{
    QFont font = uiFont(size, weight);
    font.setFamily(QStringLiteral("monospace"));
    font.setStyleHint(QFont::Monospace);
    return font;
}

// Made without a parent and without text: the layout it is added to gives it a parent, and refresh
// fills it in.
SettingsLabel* storageSizeLabel(const char* name)
{
    auto* label = new SettingsLabel(QString(), 13, QFont::Normal, SettingsLabel::Tone::secondary);
    label->setFont(storageMonospaced(13));
    label->setObjectName(QString::fromLatin1(name));
    return label;
}

} // namespace

StorageRadio::StorageRadio(QWidget* parent)
    : QAbstractButton(parent)
{
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    FocusRing::track(this);
    // Colours are looked up while painting, so a changed theme needs no more than a repaint.
    connect(&Theme::shared(), &Theme::changed, this, qOverload<>(&QWidget::update));
}

// A click does not fill the circle by itself; that happens when refresh passes on the model's
// answer. Picking the other location therefore leaves both radios as they are while the move is
// being confirmed, and there is nothing to undo if it is cancelled.
void StorageRadio::setSelected(bool selected)
{
    m_selected = selected;
    // The button is not checkable, so assistive tools would not learn from its checked state which
    // location is in use; the description says it instead.
    setAccessibleDescription(selected ? localized("selected") : QString());
    update();
}

// Room round the symbol for the focus ring.
QSize StorageRadio::sizeHint() const { return QSize(26, 26); }

void StorageRadio::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    if (!isEnabled())
        painter.setOpacity(0.4);
    const ColorScheme scheme = Theme::shared().colorScheme();
    // Centres the symbol in whatever size the layout gives. At the hinted 26 by 26 it starts at
    // (26 - 14) / 2 = 6 on both axes, which leaves 6 pixels on each side for the ring.
    const QRectF box((width() - storageRadioSymbol) / 2, (height() - storageRadioSymbol) / 2, storageRadioSymbol,
        storageRadioSymbol);
    IconRegistry::paint(painter, box, m_selected ? QStringLiteral("circle.inset.filled") : QStringLiteral("circle"),
        m_selected ? primaryLabel(scheme) : secondaryLabel(scheme));
    // Back to full opacity, or the focus ring would be painted with the fading meant for a
    // disabled symbol.
    painter.setOpacity(1);
    FocusRing::paintCapsule(painter, this);
}

// Builds the groups from top to bottom, then connects them, then refreshes once. The refresh has
// to come last because it uses the member widgets without null checks. Counting files is not
// started here but when the pane is shown.
StorageSettingsView::StorageSettingsView(StorageViewModel::Services services, QWidget* parent)
    : SettingsSectionContainer(
        localized("Storage"), QStringLiteral("internaldrive.fill"), WorkspaceIconTone::teal, parent)
    , m_model(new StorageViewModel(std::move(services), this))
{
    setObjectName(QStringLiteral("settings.pane.Storage"));

    // Location.
    auto* location = new SettingsGroup(localized("storage.group_location", "Storage Location"));
    m_localRadio = new StorageRadio;
    m_localRadio->setObjectName(QStringLiteral("settings.storage.local"));
    m_localRadio->setAccessibleName(localized("storage.label_on_this_mac", "On This Computer"));
    location->addRow(new SettingsRow(localized("storage.label_on_this_mac", "On This Computer"),
        localized("storage.subtitle_local_only", "Recordings stay in Documents on this computer"),
        QStringLiteral("internaldrive"), m_localRadio));
    // Kept as a member so that refresh can hide it together with the cloud row; otherwise a line
    // would remain with nothing below it.
    m_iCloudDivider = new SettingsDivider;
    location->addRow(m_iCloudDivider);
    m_iCloudRadio = new StorageRadio;
    m_iCloudRadio->setObjectName(QStringLiteral("settings.storage.icloud"));
    m_iCloudRadio->setAccessibleName(localized("storage.label_icloud_drive", "iCloud Drive"));
    m_iCloudRow = new SettingsRow(localized("storage.label_icloud_drive", "iCloud Drive"),
        localized("storage.subtitle_sync_devices", "Sync recordings across your devices"), QStringLiteral("icloud"),
        m_iCloudRadio);
    location->addRow(m_iCloudRow);
    // One row serves both a running move and its result: the text is shared, while the bar with
    // Cancel and the symbol take turns. The parts are children of this widget, so hiding it hides
    // them all.
    m_status = new QWidget;
    m_status->setObjectName(QStringLiteral("settings.storage.status"));
    auto* statusLine = new QHBoxLayout(m_status);
    statusLine->setContentsMargins(16, 4, 16, 4);
    statusLine->setSpacing(8);
    m_progress = new QProgressBar(m_status);
    m_progress->setMaximumWidth(200);
    m_progress->setTextVisible(false);
    m_progress->setFixedHeight(6);
    m_statusSymbol = new SettingsSymbol(QString(), 12, QSize(12, 12), SettingsLabel::Tone::primary, m_status);
    m_statusText = new SettingsLabel(QString(), 11, QFont::Normal, SettingsLabel::Tone::secondary, m_status);
    m_statusText->setObjectName(QStringLiteral("settings.storage.statusText"));
    m_cancel = new WorkspaceControlButton(
        localized("storage.button_cancel", "Cancel"), WorkspaceControlButtonStyle::Variant::secondary, m_status);
    m_cancel->setObjectName(QStringLiteral("settings.storage.cancelMove"));
    statusLine->addWidget(m_progress, 1);
    statusLine->addWidget(m_statusSymbol);
    statusLine->addWidget(m_statusText);
    statusLine->addWidget(m_cancel);
    statusLine->addStretch(0);
    location->addRow(m_status);
    addContent(location);

    // Recordings, temporary files, recovery files.
    auto trailing = [](std::initializer_list<QWidget*> widgets) {
        // A row is given one trailing widget, so several controls are gathered in a box without
        // margins. Adding them to its layout makes the box their parent.
        auto* box = new QWidget;
        auto* line = new QHBoxLayout(box);
        line->setContentsMargins(0, 0, 0, 0);
        line->setSpacing(8);
        for (QWidget* w : widgets)
            line->addWidget(w, 0, Qt::AlignVCenter);
        return box;
    };
    auto finderButton = [](const char* name) {
        auto* button = new WorkspaceControlButton(QString(), WorkspaceControlButtonStyle::Variant::subtle);
        button->setSymbol(QStringLiteral("folder"));
        button->setObjectName(QString::fromLatin1(name));
        // The button shows a symbol and no text, so the tooltip and the accessible name carry its
        // meaning in words.
        PlainText::setToolTip(button, localized("storage.button_show_in_finder", "Show in Files"));
        button->setAccessibleName(localized("storage.button_show_in_finder", "Show in Files"));
        return button;
    };
    auto* recordings = new SettingsGroup(localized("storage.group_recordings", "Recordings"));
    m_recordingsSize = storageSizeLabel("settings.storage.recordingsSize");
    auto* showRecordings = finderButton("settings.storage.showRecordings");
    auto* recordingsRow = new SettingsRow(localized("storage.label_audio_recordings", "Audio Recordings"),
        filesCount(0), QStringLiteral("waveform"), trailing({ m_recordingsSize, showRecordings }));
    // The row makes its own subtitle label; the pointer is kept so that refresh can replace the
    // zero count the row starts with.
    m_recordingsSubtitle = recordingsRow->subtitleLabel();
    recordings->addRow(recordingsRow);
    addContent(recordings);

    auto* temp = new SettingsGroup(localized("storage.group_temp_files", "Temporary Files"));
    m_tempSize = storageSizeLabel("settings.storage.tempSize");
    auto* showTemp = finderButton("settings.storage.showTemp");
    m_cleanTemp = new WorkspaceControlButton(
        localized("storage.button_clean", "Clean"), WorkspaceControlButtonStyle::Variant::secondary);
    m_cleanTemp->setObjectName(QStringLiteral("settings.storage.cleanTemp"));
    auto* tempRow = new SettingsRow(localized("storage.label_recording_temp", "Recording Temp Files"), filesCount(0),
        QStringLiteral("clock.arrow.circlepath"), trailing({ m_tempSize, showTemp, m_cleanTemp }));
    m_tempSubtitle = tempRow->subtitleLabel();
    temp->addRow(tempRow);
    addContent(temp);

    auto* recovery = new SettingsGroup(localized("storage.group_dictation_recovery", "Dictation Recovery"));
    m_recoverySize = storageSizeLabel("settings.storage.recoverySize");
    m_cleanRecovery = new WorkspaceControlButton(
        localized("storage.button_clean", "Clean"), WorkspaceControlButtonStyle::Variant::secondary);
    m_cleanRecovery->setObjectName(QStringLiteral("settings.storage.cleanRecovery"));
    auto* recoveryRow = new SettingsRow(localized("storage.label_recovery_files", "Recovery Files"), filesCount(0),
        QStringLiteral("arrow.counterclockwise"), trailing({ m_recoverySize, m_cleanRecovery }));
    m_recoverySubtitle = recoveryRow->subtitleLabel();
    recovery->addRow(recoveryRow);
    addContent(recovery);

    auto* totals = new SettingsGroup(std::nullopt);
    // The sum and the spinner are pages of one stack with a fixed width, so swapping them while
    // sizes are counted does not move the rest of the row.
    m_total = new QStackedWidget;
    m_total->setObjectName(QStringLiteral("settings.storage.total"));
    m_totalSize = new SettingsLabel(QString(), 13, QFont::Medium, SettingsLabel::Tone::primary);
    m_totalSize->setFont(storageMonospaced(13, QFont::Medium));
    m_totalSize->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    m_totalSpinner = new ActivitySpinner(12, 16);
    m_total->addWidget(m_totalSize);
    m_total->addWidget(m_totalSpinner);
    m_total->setFixedWidth(120);
    totals->addRow(new SettingsRow(localized("storage.label_total_storage", "Total Storage"), std::nullopt,
        QStringLiteral("internaldrive.fill"), m_total));
    addContent(totals);

    // Clicking the radio that is already selected comes to nothing, since chooseLocation returns
    // early for the current location.
    connect(m_localRadio, &QAbstractButton::clicked, this, [this] { m_model->chooseLocation(StorageLocation::local); });
    connect(
        m_iCloudRadio, &QAbstractButton::clicked, this, [this] { m_model->chooseLocation(StorageLocation::iCloud); });
    connect(m_cancel, &QAbstractButton::clicked, this, [this] { m_model->cancelMigration(); });
    connect(showRecordings, &QAbstractButton::clicked, this, [this] { m_model->showRecordingsFolder(); });
    connect(showTemp, &QAbstractButton::clicked, this, [this] { m_model->showTempFolder(); });
    connect(m_cleanTemp, &QAbstractButton::clicked, this, [this] { m_model->requestCleanTemp(); });
    connect(m_cleanRecovery, &QAbstractButton::clicked, this, [this] { m_model->requestCleanRecovery(); });
    // A single signal stands for any change, so refresh rewrites the whole pane. It must only read
    // the model: a call in it that emitted changed would lead straight back into it.
    connect(m_model, &StorageViewModel::changed, this, &StorageSettingsView::refresh);
    refresh();
}

void StorageSettingsView::showEvent(QShowEvent* event)
{
    SettingsSectionContainer::showEvent(event);
    // Spontaneous show events come from the window system, for example when a minimised window is
    // restored. Only a showing by the application itself starts a new count.
    if (!event->spontaneous())
        m_model->appeared();
}

void StorageSettingsView::refresh()
{
    const bool cloud = m_model->isICloudSelected();
    // Both radios are set from the same answer, so exactly one of them is filled.
    m_localRadio->setSelected(!cloud);
    m_iCloudRadio->setSelected(cloud);
    m_localRadio->setEnabled(m_model->isLocalRadioEnabled());
    m_iCloudRadio->setEnabled(m_model->isICloudRadioEnabled());
    // Only a cloud drive that is there is offered.
    const bool offered = m_model->isICloudAvailable();
    m_iCloudRow->setVisible(offered);
    m_iCloudDivider->setVisible(offered);

    using Kind = StorageViewModel::StatusLine::Kind;
    const StorageViewModel::StatusLine line = m_model->statusLine();
    m_status->setVisible(line.kind != Kind::none);
    const bool progress = line.kind == Kind::progress;
    m_progress->setVisible(progress);
    m_cancel->setVisible(progress);
    m_statusSymbol->setVisible(!progress && line.kind != Kind::none);
    if (progress) {
        // A range of 0 to 0 would turn the bar into a busy indicator, so the maximum is at least
        // 1. With 0 of 0 the bar stands empty at 0 of 1; with 3 of 12 it is a quarter full.
        m_progress->setRange(0, std::max(1, line.total));
        m_progress->setValue(line.completed);
        m_statusText->setFont(storageMonospaced(11));
    } else {
        // The label is reused for results, which are plain sentences, so the fixed-width font of
        // the running count has to be taken off again.
        m_statusText->setFont(uiFont(11));
    }
    m_statusSymbol->setSymbol(line.symbol);
    m_statusText->setText(line.text);

    // One copy feeds all the labels below, so the counts, sizes and total belong to the same
    // moment.
    const StorageManager::StorageInfo info = m_model->manager().info();
    m_recordingsSubtitle->setText(filesCount(info.recordingsCount));
    m_recordingsSize->setText(StorageViewModel::formattedSize(info.recordingsSize));
    m_tempSubtitle->setText(filesCount(info.tempFilesCount));
    m_tempSize->setText(StorageViewModel::formattedSize(info.tempFilesSize));
    m_recoverySubtitle->setText(filesCount(info.dictationRecoveryCount));
    m_recoverySize->setText(StorageViewModel::formattedSize(info.dictationRecoverySize));
    m_cleanTemp->setEnabled(m_model->canCleanTemp());
    m_cleanRecovery->setEnabled(m_model->canCleanRecovery());
    // Bytes are added before rounding, so the total can differ from the sum of the sizes on
    // display. Three parts of 1,040,000 bytes each show as 1.0 MB, while the total of 3,120,000
    // shows as 3.1 MB.
    m_totalSize->setText(
        StorageViewModel::formattedSize(info.recordingsSize + info.tempFilesSize + info.dictationRecoverySize));
    // The spinner and the label are pointers to different classes, so one is cast to QWidget to
    // give the conditional a common type.
    m_total->setCurrentWidget(m_model->manager().isCalculating() ? static_cast<QWidget*>(m_totalSpinner) : m_totalSize);
    refreshAlert();
}

// Brings the message box in line with the model's alert. It runs on every change of the model,
// including those from counting and moving, so it must do nothing when the box already matches.
void StorageSettingsView::refreshAlert()
{
    using Alert = StorageViewModel::Alert;
    if (m_model->alert() == Alert::none) {
        if (m_alert) {
            QMessageBox* box = m_alert;
            // The pointer is cleared and the connections to the pane are cut before closing, so
            // nothing the box sends on its way out can reach the model. Closing also deletes the
            // box.
            m_alert = nullptr;
            box->disconnect(this);
            box->close();
        }
        return;
    }
    // A box is already open for this alert; without the check each further change would put
    // another one on top.
    if (m_alert)
        return;
    auto* box = new QMessageBox(this);
    box->setObjectName(QStringLiteral("settings.storage.alert"));
    box->setWindowModality(Qt::WindowModal);
    // The texts are shown as they are, with nothing in them taken for rich text.
    box->setTextFormat(Qt::PlainText);
    box->setWindowTitle(m_model->alertTitle());
    box->setText(m_model->alertTitle());
    box->setInformativeText(m_model->alertMessage());
    const bool move = m_model->alert() == Alert::migrate;
    QPushButton* confirm
        = box->addButton(move ? localized("storage.button_move", "Move") : localized("storage.button_delete", "Delete"),
            move ? QMessageBox::AcceptRole : QMessageBox::DestructiveRole);
    confirm->setObjectName(QStringLiteral("confirm"));
    QPushButton* cancel = box->addButton(localized("storage.button_cancel", "Cancel"), QMessageBox::RejectRole);
    cancel->setObjectName(QStringLiteral("cancel"));
    // Return confirms a move but cancels a deletion, so a hasty key press does not remove files.
    box->setDefaultButton(move ? confirm : cancel);
    box->setAttribute(Qt::WA_DeleteOnClose);
    connect(box, &QMessageBox::buttonClicked, this, [this, confirm](QAbstractButton* clicked) {
        // Cleared before the model is told. Both calls below can emit changed, which runs
        // refreshAlert within this handler, and it must not find a box to close that is already
        // closing.
        m_alert = nullptr;
        if (clicked == confirm)
            m_model->confirmAlert();
        else
            m_model->dismissAlert();
    });
    m_alert = box;
    // Returns at once instead of waiting for an answer, so the pane keeps refreshing behind the
    // box and the answer arrives in the handler above.
    box->open();
}

} // namespace corvane::SettingsUI
