/*
 * Shows a window-modal sheet that lists running apps, filters them as the user types and reports
 * one chosen name, from a row or typed by hand. The constructor builds the widgets, connects them,
 * then fills the list and sets the Add button's state. Each change of the search text runs
 * reloadApps, which asks the model again and stores each app's data in item roles for the delegate
 * to paint. A choice is only emitted as a signal and does not close the sheet, so closing it is
 * left to the receiver; cancelling closes it here.
 */
#include "app/ui/settings/meetings/AppPickerSheet.h"

#include "app/look/IconRegistry.h"
#include "app/look/Theme.h"
#include "app/look/WorkspaceStyle.h"
#include "app/ui/common/SettingsPanel.h"
#include "app/ui/settings/SettingsLabel.h"
#include "app/ui/settings/SettingsSymbol.h"
#include "app/ui/settings/WorkspaceControlButton.h"
#include "app/ui/settings/WorkspaceSoftTextFieldStyle.h"
#include "core/util/Localized.h"

#include <QDir>
#include <QFrame>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QListWidget>
#include <QPainter>
#include <QStyledItemDelegate>
#include <QVBoxLayout>

namespace corvane::SettingsUI {

namespace {

constexpr int pickerStandardInset = 16;
constexpr int pickerRowHeight = 40;
// One above Qt::UserRole, which holds the process id, so neither value overwrites the other.
constexpr int identifierRole = Qt::UserRole + 1;

// A row of the picker: the grey icon, the name and under it the identifier.
class AppPickerRowDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    // Only the height matters here; paint lays itself out in the width the view gives it. The
    // height must stay the same for every row, because the list is told that its items are
    // uniform.
    QSize sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const override { return { 0, pickerRowHeight }; }

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        // The view goes on to use the same painter for other rows, so pen, brush, font and hint
        // are put back by the restore at the end.
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        const ColorScheme scheme = Theme::shared().colorScheme();
        const QColor primary = primaryLabel(scheme);
        if (option.state & (QStyle::State_MouseOver | QStyle::State_Selected)) {
            painter->setPen(Qt::NoPen);
            painter->setBrush(withOpacity(primary, 0.06));
            painter->drawRoundedRect(QRectF(option.rect).adjusted(4, 1, -4, -1), 6, 6);
        }
        // Centres the 24-pixel box in the row. For a row at 0 with height 40, center().y() is 19,
        // so the box starts at 8 and leaves 8 pixels above and below.
        const QRect iconBox(option.rect.left() + pickerStandardInset, option.rect.center().y() - 11, 24, 24);
        const QIcon icon = index.data(Qt::DecorationRole).value<QIcon>();
        // greyIcon gives a null icon for an app with no icon name or one that cannot be found; a
        // symbol is drawn in its place.
        if (icon.isNull())
            IconRegistry::paint(*painter, QRectF(iconBox), QStringLiteral("app.fill"), secondaryLabel(scheme));
        else
            icon.paint(painter, iconBox);
        // QRect::right() is the last pixel inside the box: with the row at 0, the box spans 16 to
        // 39 and the text starts at 51.
        const int textLeft = iconBox.right() + 12;
        const QRect textBox(textLeft, option.rect.top(), option.rect.right() - textLeft - pickerStandardInset,
            option.rect.height());
        const QString identifier = index.data(identifierRole).toString();
        const QFont nameFont = uiFont(13);
        const QFont idFont = uiFont(10);
        const int nameHeight = QFontMetrics(nameFont).height();
        // Includes the 2-pixel gap above the identifier, which is why the drawing below takes 2
        // off again. Without an identifier it is 0 and the name is centred alone.
        const int idHeight = identifier.isEmpty() ? 0 : QFontMetrics(idFont).height() + 2;
        // Centres both lines as one block. With a row of 40, a name of 16 and an identifier of 12
        // plus 2, the name starts at (40 - 16 - 14) / 2 = 5 and the identifier at 23.
        const int top = textBox.top() + (textBox.height() - nameHeight - idHeight) / 2;
        painter->setFont(nameFont);
        painter->setPen(primary);
        painter->drawText(QRect(textBox.left(), top, textBox.width(), nameHeight), Qt::AlignLeft | Qt::AlignVCenter,
            QFontMetrics(nameFont).elidedText(index.data(Qt::DisplayRole).toString(), Qt::ElideRight, textBox.width()));
        if (!identifier.isEmpty()) {
            painter->setFont(idFont);
            painter->setPen(withOpacity(primary, 0.3));
            painter->drawText(QRect(textBox.left(), top + nameHeight + 2, textBox.width(), idHeight - 2),
                Qt::AlignLeft | Qt::AlignVCenter,
                QFontMetrics(idFont).elidedText(identifier, Qt::ElideRight, textBox.width()));
        }
        painter->restore();
    }
};

QFrame* pickerDivider(QWidget* parent)
{
    auto* line = new QFrame(parent);
    line->setFrameShape(QFrame::HLine);
    line->setFixedHeight(1);
    line->setStyleSheet(QStringLiteral("color: rgba(128,128,128,0.25); background: rgba(128,128,128,0.25);"));
    return line;
}

} // namespace

AppPickerSheet::AppPickerSheet(MeetingsPaneModel& model, MeetingsPaneModel::AppListPickerMode mode, QWidget* parent)
    : QDialog(parent)
    , m_model(model)
    , m_mode(mode)
{
    using Mode = MeetingsPaneModel::AppListPickerMode;
    setObjectName(QStringLiteral("settings.meetings.appPicker"));
    setWindowModality(Qt::WindowModal);
    setFixedSize(400, 500);
    // The mode decides only the wording here; the widgets are the same for both.
    const QString title = mode == Mode::blacklist ? localized("settings.exclude_app", "Exclude App")
                                                  : localized("settings.add_meeting_app", "Add Meeting App");
    setWindowTitle(title);

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* surface = new SettingsPanel(22, this);
    outer->addWidget(surface);
    auto* column = new QVBoxLayout(surface);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto* header = new QHBoxLayout;
    header->setContentsMargins(pickerStandardInset, pickerStandardInset, pickerStandardInset, pickerStandardInset);
    auto* titleLabel = new SettingsLabel(title, 15, QFont::DemiBold, SettingsLabel::Tone::primary, surface);
    titleLabel->setObjectName(QStringLiteral("settings.meetings.appPicker.title"));
    header->addWidget(titleLabel);
    header->addStretch(1);
    m_cancel = new WorkspaceControlButton(localized("Cancel"), WorkspaceControlButtonStyle::Variant::secondary, surface);
    m_cancel->setObjectName(QStringLiteral("settings.meetings.appPicker.cancel"));
    header->addWidget(m_cancel);
    column->addLayout(header);
    column->addWidget(pickerDivider(surface));

    auto* searchBox = new SettingsPanel(8, surface);
    auto* searchLine = new QHBoxLayout(searchBox);
    searchLine->setContentsMargins(8, 8, 8, 8);
    searchLine->setSpacing(6);
    searchLine->addWidget(new SettingsSymbol(
        QStringLiteral("magnifyingglass"), 12, QSize(14, 14), SettingsLabel::Tone::secondary, searchBox));
    m_search = new QLineEdit(searchBox);
    m_search->setObjectName(QStringLiteral("settings.meetings.appPicker.search"));
    m_search->setPlaceholderText(localized("Search running apps..."));
    m_search->setFrame(false);
    m_search->setAccessibleName(localized("Search running apps..."));
    m_search->setStyleSheet(QStringLiteral("background: transparent;"));
    searchLine->addWidget(m_search, 1);
    auto* searchWrap = new QHBoxLayout;
    searchWrap->setContentsMargins(pickerStandardInset, 8, pickerStandardInset, 0);
    searchWrap->addWidget(searchBox);
    column->addLayout(searchWrap);

    m_list = new QListWidget(surface);
    m_list->setObjectName(QStringLiteral("settings.meetings.appPicker.list"));
    m_list->setFrameShape(QFrame::NoFrame);
    m_list->setAttribute(Qt::WA_TranslucentBackground);
    // The viewport fills its background apart from the list itself, so it has to be turned off as
    // well for the panel to show through.
    m_list->viewport()->setAutoFillBackground(false);
    m_list->setStyleSheet(QStringLiteral("QListWidget { background: transparent; }"));
    // setItemDelegate does not take ownership; the list is made the parent so that the delegate is
    // deleted with it.
    m_list->setItemDelegate(new AppPickerRowDelegate(m_list));
    m_list->setMouseTracking(true);
    // Lets the view measure one row and reuse the result, which holds because the delegate's
    // sizeHint is constant.
    m_list->setUniformItemSizes(true);
    column->addWidget(m_list, 1);
    column->addWidget(pickerDivider(surface));

    auto* manual = new QVBoxLayout;
    manual->setContentsMargins(pickerStandardInset, pickerStandardInset, pickerStandardInset, pickerStandardInset);
    manual->setSpacing(8);
    manual->addWidget(new SettingsLabel(
        localized("Or enter app name manually:"), 11, QFont::Normal, SettingsLabel::Tone::secondary, surface));
    auto* manualLine = new QHBoxLayout;
    manualLine->setSpacing(8);
    m_manual = new QLineEdit(surface);
    m_manual->setObjectName(QStringLiteral("settings.meetings.appPicker.manual"));
    m_manual->setPlaceholderText(localized("App name"));
    m_manual->setAccessibleName(localized("App name"));
    WorkspaceSoftTextFieldStyle::apply(m_manual);
    manualLine->addWidget(m_manual, 1);
    m_add = new WorkspaceControlButton(localized("Add"), WorkspaceControlButtonStyle::Variant::primary, surface);
    m_add->setObjectName(QStringLiteral("settings.meetings.appPicker.add"));
    manualLine->addWidget(m_add);
    manual->addLayout(manualLine);
    column->addLayout(manual);

    connect(m_cancel, &QAbstractButton::clicked, this, &AppPickerSheet::reject);
    connect(m_search, &QLineEdit::textChanged, this, &AppPickerSheet::reloadApps);
    connect(m_manual, &QLineEdit::textChanged, this, &AppPickerSheet::updateAddButton);
    // Return can arrive while the Add button is disabled, so addManualApp tests the name itself.
    connect(m_manual, &QLineEdit::returnPressed, this, &AppPickerSheet::addManualApp);
    connect(m_add, &QAbstractButton::clicked, this, &AppPickerSheet::addManualApp);
    // A click may also activate the row: one choice either way.
    const auto pick = [this](QListWidgetItem* item) {
        // std::exchange sets the flag and returns its old value, so the first of the two signals
        // emits and the second finds it already true.
        if (!std::exchange(m_picked, true))
            Q_EMIT selected(item->data(Qt::DisplayRole).toString());
    };
    connect(m_list, &QListWidget::itemActivated, this, pick);
    connect(m_list, &QListWidget::itemClicked, this, pick);
    // No textChanged has fired yet, so both are run once by hand: Add starts out disabled and the
    // list is filled before any typing.
    updateAddButton();
    reloadApps();
}

void AppPickerSheet::reloadApps()
{
    m_shown = MeetingsPaneModel::filteredApps(m_model.runningApps(), m_search->text());
    // Holds back repainting while the list is emptied and refilled, so the half-built state is not
    // shown at each keystroke.
    m_list->setUpdatesEnabled(false);
    m_list->clear();
    for (const MeetingsPaneModel::PickerApp& app : m_shown) {
        // Passing the list appends the item and hands over its ownership; the clear() above
        // deletes the items of the previous round.
        auto* item = new QListWidgetItem(app.name, m_list);
        item->setData(Qt::DecorationRole, greyIcon(app.iconName));
        // A missing identifier is stored as an empty string, which the delegate takes as a row
        // with the name only.
        item->setData(identifierRole, app.bundleIdentifier.value_or(QString()));
        item->setData(Qt::AccessibleDescriptionRole, app.bundleIdentifier.value_or(QString()));
        item->setData(Qt::UserRole, app.pid);
    }
    m_list->setUpdatesEnabled(true);
}

void AppPickerSheet::addManualApp()
{
    const QString name = MeetingsPaneModel::trimmedManualName(m_manual->text());
    if (!name.isEmpty())
        Q_EMIT selected(name);
}

// The Cancel button and the Escape key both end here, since QDialog answers Escape through this
// virtual function. The signal goes out before the dialog is hidden.
void AppPickerSheet::reject()
{
    Q_EMIT cancelled();
    QDialog::reject();
}

void AppPickerSheet::updateAddButton()
{
    // Uses the same trimming as addManualApp, so the button is enabled exactly when a click would
    // emit a name; spaces alone leave it disabled.
    m_add->setEnabled(!MeetingsPaneModel::trimmedManualName(m_manual->text()).isEmpty());
}

QIcon AppPickerSheet::greyIcon(const QString& iconName)
{
    if (iconName.isEmpty())
        return {};
    const auto cached = m_icons.constFind(iconName);
    if (cached != m_icons.constEnd())
        return *cached;
    // An absolute path is loaded as an image file; any other name is looked up in the icon theme.
    const QIcon source = QDir::isAbsolutePath(iconName) ? QIcon(iconName) : QIcon::fromTheme(iconName);
    QIcon grey;
    if (!source.isNull()) {
        // 48 is twice the side of the box the delegate draws into. Format_ARGB32 keeps one QRgb
        // per pixel with colours not multiplied by alpha, which the loop below relies on.
        QImage image = source.pixmap(48, 48).toImage().convertToFormat(QImage::Format_ARGB32);
        for (int y = 0; y < image.height(); ++y) {
            auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
            for (int x = 0; x < image.width(); ++x) {
                // qGray weighs the channels by brightness: pure red (255, 0, 0) becomes 87. Alpha
                // is carried over, so transparent edges stay transparent.
                const int g = qGray(line[x]);
                line[x] = qRgba(g, g, g, qAlpha(line[x]));
            }
        }
        grey = QIcon(QPixmap::fromImage(image));
    }
    // A null result is stored too, so a name without an icon is not looked up again at each
    // reload.
    m_icons.insert(iconName, grey);
    return grey;
}

} // namespace corvane::SettingsUI
