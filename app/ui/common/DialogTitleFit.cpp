#include "app/ui/common/DialogTitleFit.h"

#include <QApplication>
#include <QDialog>
#include <QEvent>
#include <QFontMetrics>
#include <QGridLayout>
#include <QMessageBox>
#include <QScreen>
#include <QSpacerItem>

#include <algorithm>

namespace corvane {

namespace {

// The title bar's icon, its three buttons and its padding, as common window
// managers draw them.
constexpr int kTitleBarChrome = 150;

const char* const kFitWidthProperty = "corvane.titleFitWidth";

} // namespace

void DialogTitleFit::install()
{
    static DialogTitleFit* installed = nullptr;
    if (installed || !qApp)
        return;
    installed = new DialogTitleFit(qApp);
    qApp->installEventFilter(installed);
}

int DialogTitleFit::widthForTitle(const QString& title)
{
    if (title.isEmpty())
        return 0;
    QFont font = QApplication::font();
    font.setBold(true);
    return QFontMetrics(font).horizontalAdvance(title) + kTitleBarChrome;
}

void DialogTitleFit::fit(QWidget& dialog)
{
    int width = widthForTitle(dialog.windowTitle());
    if (const QScreen* screen = dialog.screen())
        width = std::min(width, screen->availableGeometry().width() - 40);
    if (width <= 0 || dialog.property(kFitWidthProperty).toInt() >= width)
        return;
    dialog.setProperty(kFitWidthProperty, width);
    if (auto* box = qobject_cast<QMessageBox*>(&dialog)) {
        // A message box sizes itself from its layout each time it shows, so
        // the width goes into the layout as a spacer across every column.
        if (auto* grid = qobject_cast<QGridLayout*>(box->layout())) {
            grid->addItem(new QSpacerItem(width - grid->contentsMargins().left() - grid->contentsMargins().right(), 0,
                              QSizePolicy::Minimum, QSizePolicy::Fixed),
                grid->rowCount(), 0, 1, grid->columnCount());
            return;
        }
    }
    dialog.setMinimumWidth(std::max(dialog.minimumWidth(), width));
}

bool DialogTitleFit::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::Show && watched->isWidgetType()) {
        auto* widget = static_cast<QWidget*>(watched);
        if (widget->isWindow() && qobject_cast<QDialog*>(widget))
            fit(*widget);
    }
    return QObject::eventFilter(watched, event);
}

} // namespace corvane
