#include "app/ui/shell/SyncStatusPopover.h"

#include "app/look/IconRegistry.h"
#include "app/look/WorkspaceStyle.h"
#include "app/models/TimestampText.h"
#include "core/async/Clock.h"
#include "core/sync/SyncClient.h"
#include "core/util/Localized.h"

#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace corvane {

namespace {

QFrame* syncPopoverDivider(QWidget* parent)
{
    auto* line = new QFrame(parent);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Plain);
    line->setFixedHeight(1);
    line->setStyleSheet(
        QStringLiteral("color: %1;").arg(withOpacity(primaryLabel(currentColorScheme()), 0.12).name(QColor::HexArgb)));
    return line;
}

// The header's status: dot colour and text.
std::pair<QColor, QString> syncPopoverBadge(const SyncClientStatus& status)
{
    switch (status.kind()) {
    case SyncClientStatus::Kind::success:
        return { QColor(52, 199, 89), localized("component.synced", "Synced") };
    case SyncClientStatus::Kind::error:
        return { QColor(255, 149, 0), localized("component.error", "Error") };
    case SyncClientStatus::Kind::idle:
        break;
    case SyncClientStatus::Kind::syncing:
        return { systemBlue(currentColorScheme()), localized("component.syncing", "Syncing…") };
    case SyncClientStatus::Kind::offline:
        return { QColor(255, 149, 0), localized("component.offline", "Offline") };
    }
    return { QColor(142, 142, 147), localized("component.ready", "Ready") };
}

class SyncPopoverDot final : public QWidget {
public:
    explicit SyncPopoverDot(const QColor* color, QWidget* parent)
        : QWidget(parent)
        , m_color(color)
    {
        setFixedSize(8, 8);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(*m_color);
        p.drawEllipse(rect());
    }

private:
    const QColor* m_color;
};

} // namespace

DetailRow::DetailRow(const QString& icon, const QString& label, QWidget* parent)
    : QWidget(parent)
    , m_icon(icon)
{
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(6);
    m_iconLabel = new QLabel(this);
    m_iconLabel->setFixedWidth(20);
    m_iconLabel->setAlignment(Qt::AlignCenter);
    m_label = new QLabel(label, this);
    m_label->setTextFormat(Qt::PlainText);
    m_label->setFont(uiFont(12));
    m_value = new QLabel(this);
    m_value->setObjectName(QStringLiteral("detail.value"));
    m_value->setTextFormat(Qt::PlainText);
    m_value->setFont(uiFont(12, QFont::Medium));
    m_value->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    m_value->setWordWrap(true);
    row->addWidget(m_iconLabel);
    row->addWidget(m_label);
    row->addStretch();
    row->addWidget(m_value, 1);
    restyle();
}

void DetailRow::setValue(const QString& value) { m_value->setText(value); }

void DetailRow::setTint(const QColor& color)
{
    m_tint = color;
    restyle();
}

QString DetailRow::label() const { return m_label->text(); }
QString DetailRow::value() const { return m_value->text(); }

void DetailRow::restyle()
{
    const ColorScheme scheme = currentColorScheme();
    const QColor secondary = m_tint.isValid() ? m_tint : secondaryLabel(scheme);
    const QColor primary = m_tint.isValid() ? m_tint : primaryLabel(scheme);
    m_iconLabel->setPixmap(IconRegistry::pixmap(m_icon, secondary, 14, devicePixelRatioF()));
    m_label->setStyleSheet(QStringLiteral("color: %1;").arg(secondary.name(QColor::HexArgb)));
    m_value->setStyleSheet(QStringLiteral("color: %1;").arg(primary.name(QColor::HexArgb)));
}

SyncStatusPopover::SyncStatusPopover(SyncClient& sync, ModelContext* context, Clock& clock, QWidget* parent)
    : QFrame(parent, Qt::Popup | Qt::FramelessWindowHint)
    , m_sync(sync)
    , m_context(context)
    , m_clock(clock)
{
    setObjectName(QStringLiteral("sync.popover"));
    setFixedWidth(popoverWidth);
    const ColorScheme scheme = currentColorScheme();
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(16, 14, 16, 16);
    column->setSpacing(12);

    auto* header = new QHBoxLayout;
    header->setSpacing(4);
    auto* title = plainTextLabel(localized("Sync Status"), 14, QFont::DemiBold, primaryLabel(scheme), this);
    header->addWidget(title);
    header->addStretch();
    m_badgeDot = new SyncPopoverDot(&m_badgeColor, this);
    header->addWidget(m_badgeDot, 0, Qt::AlignVCenter);
    m_badgeText = plainTextLabel(QString(), 11, QFont::Normal, secondaryLabel(scheme), this);
    m_badgeText->setObjectName(QStringLiteral("sync.badge"));
    header->addWidget(m_badgeText);
    column->addLayout(header);
    column->addWidget(syncPopoverDivider(this));

    auto* details = new QVBoxLayout;
    details->setSpacing(8);
    m_phase = new QWidget(this);
    auto* phase = new QVBoxLayout(m_phase);
    phase->setContentsMargins(0, 0, 0, 0);
    phase->setSpacing(6);
    m_phaseRow = new DetailRow(
        QStringLiteral("arrow.triangle.2.circlepath"), localized("component.syncing", "Syncing…"), m_phase);
    m_phaseRow->setObjectName(QStringLiteral("sync.row.phase"));
    phase->addWidget(m_phaseRow);
    m_phaseBar = new QProgressBar(m_phase);
    m_phaseBar->setObjectName(QStringLiteral("sync.phaseBar"));
    m_phaseBar->setRange(0, 1000);
    m_phaseBar->setTextVisible(false);
    m_phaseBar->setFixedHeight(6);
    phase->addWidget(m_phaseBar);
    details->addWidget(m_phase);
    m_lastSyncRow = new DetailRow(QStringLiteral("clock"), localized("component.last_sync", "Last sync"), this);
    m_lastSyncRow->setObjectName(QStringLiteral("sync.row.lastSync"));
    details->addWidget(m_lastSyncRow);
    m_pendingRow = new DetailRow(
        QStringLiteral("doc.badge.arrow.up"), localized("component.pending_changes", "Pending changes"), this);
    m_pendingRow->setObjectName(QStringLiteral("sync.row.pending"));
    details->addWidget(m_pendingRow);
    m_errorRow = new DetailRow(QStringLiteral("exclamationmark.triangle"), localized("component.error", "Error"), this);
    m_errorRow->setObjectName(QStringLiteral("sync.row.error"));
    m_errorRow->setTint(QColor(255, 149, 0));
    details->addWidget(m_errorRow);
    column->addLayout(details);
    column->addWidget(syncPopoverDivider(this));

    m_syncNow = new QPushButton(
        IconRegistry::icon(QStringLiteral("arrow.triangle.2.circlepath"), Qt::white), localized("Sync Now"), this);
    m_syncNow->setObjectName(QStringLiteral("sync.now"));
    m_syncNow->setFont(uiFont(13, QFont::Medium));
    const QColor blue = systemBlue(scheme);
    m_syncNow->setStyleSheet(
        QStringLiteral("QPushButton { color: white; background: %1; border: none; border-radius: 6px; padding: 5px; }"
                       "QPushButton:pressed { background: %2; }"
                       "QPushButton:disabled { background: %3; color: %4; }")
            .arg(blue.name(), blue.darker(120).name(), withOpacity(blue, 0.35).name(QColor::HexArgb),
                withOpacity(QColor(Qt::white), 0.8).name(QColor::HexArgb)));
    column->addWidget(m_syncNow);
    m_fullSync = new QPushButton(
        IconRegistry::icon(QStringLiteral("arrow.triangle.2.circlepath.icloud"), primaryLabel(scheme)),
        localized("Full Sync"), this);
    m_fullSync->setObjectName(QStringLiteral("sync.full"));
    m_fullSync->setFont(uiFont(13));
    m_fullSync->setStyleSheet(
        QStringLiteral("QPushButton { color: %1; background: %2; border: 1px solid %3; border-radius: 6px; "
                       "padding: 5px; } QPushButton:pressed { background: %3; } QPushButton:disabled { color: %4; }")
            .arg(primaryLabel(scheme).name(QColor::HexArgb),
                withOpacity(primaryLabel(scheme), 0.04).name(QColor::HexArgb),
                withOpacity(primaryLabel(scheme), 0.15).name(QColor::HexArgb),
                withOpacity(primaryLabel(scheme), 0.35).name(QColor::HexArgb)));
    column->addWidget(m_fullSync);
    connect(m_syncNow, &QPushButton::clicked, this, &SyncStatusPopover::syncNow);
    connect(m_fullSync, &QPushButton::clicked, this, &SyncStatusPopover::askFullSync);

    connect(&sync, &SyncClient::statusChanged, this, &SyncStatusPopover::refresh);
    connect(&sync, &SyncClient::pendingChangesCountChanged, this, &SyncStatusPopover::refresh);
    connect(&sync, &SyncClient::syncPhaseChanged, this, &SyncStatusPopover::refresh);
    connect(&sync, &SyncClient::isSyncingChanged, this, &SyncStatusPopover::refresh);
    connect(&sync, &SyncClient::syncProgressChanged, this, &SyncStatusPopover::refresh);
    refresh();
}

QString SyncStatusPopover::lastSyncText(const std::optional<QDateTime>& watermark, bool syncing, const Clock& clock)
{
    if (!watermark)
        return syncing ? localized("component.label_downloading_notes", "Downloading notes…")
                       : localized("component.never", "Never");
    return shortRelativeTimestamp(*watermark, clock);
}

void SyncStatusPopover::refresh()
{
    const SyncClientStatus& status = m_sync.status();
    const bool syncing = status.kind() == SyncClientStatus::Kind::syncing;
    const auto [dot, text] = syncPopoverBadge(status);
    m_badgeColor = dot;
    m_badgeDot->update();
    m_badgeText->setText(text);
    const std::optional<SyncPhase>& phase = m_sync.syncPhase();
    m_phase->setVisible(phase.has_value());
    if (phase) {
        m_phaseRow->setValue(phase->displayText());
        const std::optional<double> fraction = phase->progressFraction();
        m_phaseBar->setVisible(phase->kind() == SyncPhase::Kind::applying && fraction);
        m_phaseBar->setValue(int(std::round(fraction.value_or(0) * 1000)));
    }
    // The watermark is not published: read again at every change.
    m_lastSyncRow->setValue(lastSyncText(m_sync.lastSyncTimestamp(), syncing, m_clock));
    m_pendingRow->setValue(QString::number(m_sync.pendingChangesCount()));
    const bool failed = status.kind() == SyncClientStatus::Kind::error;
    m_errorRow->setVisible(failed);
    if (failed)
        m_errorRow->setValue(status.message());
    m_syncNow->setEnabled(!syncing);
    m_fullSync->setEnabled(!syncing);
    adjustSize();
}

void SyncStatusPopover::showAbove(QWidget* anchor)
{
    adjustSize();
    const QPoint top = anchor->mapToGlobal(QPoint(anchor->width() / 2, 0));
    QPoint at(top.x() - width() / 2, top.y() - height() - 4);
    if (const QScreen* screen = anchor->screen()) {
        const QRect area = screen->availableGeometry();
        at.setX(std::clamp(at.x(), area.left() + 4, std::max(area.left() + 4, area.right() - width() - 4)));
        at.setY(std::max(at.y(), area.top() + 4));
    }
    move(at);
    show();
}

void SyncStatusPopover::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const bool dark = currentColorScheme() == ColorScheme::dark;
    p.setPen(QPen(dark ? QColor(255, 255, 255, 36) : QColor(0, 0, 0, 36), 1));
    p.setBrush(dark ? QColor(40, 40, 42) : QColor(250, 250, 250));
    // Square corners: a popup has no see-through pixels without a compositor.
    p.drawRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5));
}

void SyncStatusPopover::syncNow()
{
    if (m_context)
        m_sync.syncNow(*m_context, SyncTarget::personal());
}

void SyncStatusPopover::askFullSync()
{
    QWidget* owner = parentWidget() ? parentWidget()->window() : nullptr;
    // The question outlives the popover, which closes as it opens.
    auto* box = new QMessageBox(owner);
    box->setObjectName(QStringLiteral("sync.fullSyncConfirmation"));
    box->setWindowModality(owner ? Qt::WindowModal : Qt::ApplicationModal);
    box->setIcon(QMessageBox::Warning);
    box->setTextFormat(Qt::PlainText);
    box->setWindowTitle(localized("component.full_sync", "Full Sync"));
    box->setText(localized("component.full_sync", "Full Sync"));
    box->setInformativeText(
        localized("This will re-download all data from the server. Use this if some notes are missing after a "
                  "regular sync."));
    QPushButton* confirm = box->addButton(localized("component.full_sync", "Full Sync"), QMessageBox::DestructiveRole);
    confirm->setObjectName(QStringLiteral("sync.fullSyncConfirm"));
    QPushButton* cancel = box->addButton(localized("component.cancel", "Cancel"), QMessageBox::RejectRole);
    cancel->setObjectName(QStringLiteral("sync.fullSyncCancel"));
    box->setDefaultButton(cancel);
    box->setEscapeButton(cancel);
    box->setAttribute(Qt::WA_DeleteOnClose);
    SyncClient* sync = &m_sync;
    QPointer<ModelContext> context = m_context;
    connect(box, &QMessageBox::buttonClicked, box, [sync, context, confirm](QAbstractButton* button) {
        if (button != confirm)
            return;
        // The personal watermark goes even when the sync cannot run now.
        sync->resetLastSyncTimestamp();
        if (context)
            sync->syncNow(*context, SyncTarget::personal());
    });
    m_confirmation = box;
    close();
    box->open();
}

} // namespace corvane
