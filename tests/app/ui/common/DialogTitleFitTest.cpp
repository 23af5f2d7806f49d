#include "app/ui/common/DialogTitleFit.h"

#include <QDialog>
#include <QLabel>
#include <QMessageBox>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace corvane {
namespace {

// A short message under a longer title: the window is as wide as the title
// needs, for message boxes (which size themselves) and plain dialogs alike.
TEST(DialogTitleFit, DialogsAreAsWideAsTheirTitles)
{
    DialogTitleFit::install();
    DialogTitleFit::install();
    const QString title = QStringLiteral("Enhance notes");
    const int needed = DialogTitleFit::widthForTitle(title);
    ASSERT_GT(needed, 150);

    QMessageBox box(QMessageBox::Warning, title, QStringLiteral("Failed."));
    box.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&box));
    EXPECT_GE(box.width(), needed);
    // Shown again, it keeps its width and grows no further.
    const int shown = box.width();
    box.hide();
    box.show();
    EXPECT_EQ(box.width(), shown);

    QDialog dialog;
    dialog.setWindowTitle(QStringLiteral("Transcribe YouTube video with speakers"));
    auto* layout = new QVBoxLayout(&dialog);
    layout->addWidget(new QLabel(QStringLiteral("OK")));
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    EXPECT_GE(dialog.width(), DialogTitleFit::widthForTitle(dialog.windowTitle()));

    // Windows that are not dialogs are left as they are.
    QWidget plain;
    plain.setWindowTitle(title);
    plain.resize(100, 100);
    plain.show();
    EXPECT_EQ(plain.width(), 100);
}

} // namespace
} // namespace corvane
