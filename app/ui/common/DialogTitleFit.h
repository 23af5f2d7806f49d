#pragma once

#include <QObject>

class QWidget;

namespace corvane {

// Keeps every dialog and message box of the application at least as wide as
// its title needs in the window manager's title bar, so a short message
// under a longer title ("Enhance notes") is not shown with the title cut
// short. Watches the whole application once installed.
class DialogTitleFit : public QObject {
    Q_OBJECT
public:
    // Installs the one filter on the application; later calls do nothing.
    static void install();

    // The width a window needs for `title`: the text in the title font
    // plus the window manager's icon and buttons.
    static int widthForTitle(const QString& title);
    // Widens `dialog` to `widthForTitle` of its title, as it is about to show.
    static void fit(QWidget& dialog);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    using QObject::QObject;
};

} // namespace corvane
