#pragma once

#include <QAbstractButton>

namespace corvane {

// The "More Workspaces" disclosure's label: a tile with the symbol, "Workspace
// setup" over "Create another workspace", and a chevron that turns down when
// open. Checked means open.
class TeamSetupDisclosure : public QAbstractButton {
    Q_OBJECT
public:
    explicit TeamSetupDisclosure(QWidget* parent = nullptr);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
};

} // namespace corvane
