/*
 * Draws a mock sidebar window with real shell widgets and saves it as pictures, once in the light
 * theme and once in the dark. The helper builds a fresh widget tree filled with made-up notes,
 * folders, buttons and a waveform. The test sets the shared theme first, builds and shows the
 * tree, lets pending events run, and then grabs it. One backdrop pixel is compared with the
 * theme's tint; the rest of the look is left to whoever opens the saved images. The recording
 * coordinator is created once and lent to both trees.
 */
#include "app/ui/common/WaveformBarsView.h"
#include "app/ui/shell/SidebarNavItem.h"
#include "app/ui/shell/SidebarNotesSection.h"
#include "app/ui/shell/SidebarScreenRecordingButton.h"
#include "app/ui/shell/WorkspaceButtons.h"
#include "app/ui/shell/WorkspaceViews.h"
#include "core/model/NoteFolder.h"

#include <QCoreApplication>
#include <QDir>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QScreen>
#include <QTest>
#include <QVBoxLayout>
#include <QtMath>

#include <gtest/gtest.h>

namespace corvane {
namespace {

// Puts the coordinator into the recording phase from its constructor, so the sidebar entry can
// show its recording state without a capture being started.
class RecordingNow : public ScreenAreaRecordingCoordinator {
public:
    RecordingNow() { setPhase(Phase::recording); }
};

// Builds a sidebar-like column with realistic content: destinations with
// counts and a shortcut, the screen-recording entry while recording, the
// notes section with folders, a few buttons and badges, and a waveform.
std::unique_ptr<QWidget> gallery(ScreenAreaRecordingCoordinator& recording)
{
    // The root is the one object held by a smart pointer. Everything else gets a Qt parent,
    // directly or through a layout, and is deleted together with the root.
    auto root = std::make_unique<QWidget>();
    root->resize(760, 620);
    // The backdrop is created before the column and covers the same rectangle. Sibling widgets
    // stack in creation order, so the rows are drawn on top of it.
    auto* backdrop = new WorkspaceSidebarBackdrop(root.get());
    backdrop->setGeometry(0, 0, 280, 620);
    auto* column = new QWidget(root.get());
    column->setGeometry(0, 0, 280, 620);
    auto* rows = new QVBoxLayout(column);
    rows->setContentsMargins(12, 16, 12, 0);
    rows->setSpacing(4);
    for (NavigationItem item : NavigationItems::sidebarItems(true)) {
        auto* row = new SidebarNavItem(item);
        row->setSelected(item == NavigationItem::favorites);
        if (item == NavigationItem::favorites)
            row->setBadge(7);
        if (item == NavigationItem::transcriptions)
            row->setBadge(2);
        if (item == NavigationItem::dictation)
            row->setShortcutText(QStringLiteral("Ctrl+Alt+Space"));
        rows->addWidget(row);
    }
    // The button takes the coordinator by reference, so the caller's object has to outlive the
    // returned tree.
    rows->addWidget(new SidebarScreenRecordingButton(recording, ScreenRecordingShortcutManager::shared()));
    auto* section = new SidebarNotesSection;
    rows->setContentsMargins(12, 16, 12, 0);
    auto product = std::make_shared<NoteFolder>();
    product->setName(QStringLiteral("Product reviews"));
    auto clients = std::make_shared<NoteFolder>();
    clients->setName(QStringLiteral("Client calls and follow-ups with the Northwind team"));
    auto hiring = std::make_shared<NoteFolder>();
    hiring->setName(QStringLiteral("Hiring"));
    std::vector<SidebarNoteRow> notes;
    // Of the 23 notes, 0 to 8 go to the product folder (9), 9 to 11 to the clients folder (3), and
    // the remaining 11 have no folder. The hiring folder stays empty, which gives the picture a
    // zero count.
    for (int i = 0; i < 23; ++i) {
        SidebarNoteRow note;
        note.id = QUuid::createUuid();
        note.folderId = i < 9 ? std::optional(product->id()) : i < 12 ? std::optional(clients->id()) : std::nullopt;
        notes.push_back(note);
    }
    section->model().setNotes(notes);
    section->model().setFolders({ product, clients, hiring });
    // Choosing a folder does not highlight it by itself; the section must also be active, hence
    // the next call.
    section->model().setSelectedFolderId(clients->id());
    section->model().setActive(true);
    rows->addWidget(section);
    rows->addStretch(1);

    auto* right = new QWidget(root.get());
    right->setGeometry(290, 16, 460, 600);
    auto* layout = new QVBoxLayout(right);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(new WorkspaceCapsuleButton(QStringLiteral("New note"), true, false, false));
    buttons->addWidget(new WorkspaceCapsuleButton(QStringLiteral("Grid"), false, true, true));
    buttons->addWidget(new WorkspaceCapsuleButton(QStringLiteral("List"), false, false, true));
    auto* disabled = new WorkspaceCapsuleButton(QStringLiteral("Share"), false, false, true);
    disabled->setEnabled(false);
    buttons->addWidget(disabled);
    buttons->addWidget(new TopActionButton(QStringLiteral("Select")));
    layout->addLayout(buttons);
    auto* badges = new QHBoxLayout;
    for (auto tone : { WorkspaceIconTone::teal, WorkspaceIconTone::blue, WorkspaceIconTone::plum,
             WorkspaceIconTone::amber, WorkspaceIconTone::rose })
        badges->addWidget(new WorkspaceIconBadge(QStringLiteral("folder.fill"), tone, 28));
    badges->addWidget(new WorkspaceIconBadge(QStringLiteral("magnifyingglass"), std::nullopt, 28));
    badges->addStretch(1);
    layout->addLayout(badges);
    auto* surface = new WorkspaceSurface(12);
    surface->setMinimumHeight(60);
    layout->addWidget(surface);
    auto* waveform = new WaveformBarsView;
    QVector<float> buckets;
    // The fast sine makes the peaks and the slow one varies their height by a factor of 0.2 to 1,
    // so the values stay between 0.15 and 0.75. Bucket 0 is exactly the 0.15 floor.
    for (int i = 0; i < 220; ++i)
        buckets.append(float(0.15 + 0.6 * qAbs(qSin(i * 0.17)) * (0.6 + 0.4 * qSin(i * 0.031))));
    waveform->setBuckets(buckets);
    waveform->setDuration(95);
    // Both trim points lie inside the duration of 95, so the picture shows a cut part at each end:
    // 18 at the start and 24 after 71.
    waveform->setTrimStart(18);
    waveform->setTrimEnd(71);
    layout->addWidget(waveform);
    layout->addStretch(1);
    return root;
}

TEST(SidebarGallery, RendersLightAndDarkForReview)
{
    // The output folder can be chosen through the environment; otherwise a folder under the
    // system's temporary directory is used.
    const QString folder = qEnvironmentVariable("CORVANE_GALLERY_DIR", QDir::temp().filePath("corvane-gallery"));
    QDir().mkpath(folder);
    RecordingNow recording;
    for (auto [theme, name] : { std::pair { AppTheme::light, "light" }, std::pair { AppTheme::dark, "dark" } }) {
        Theme::shared().setPreference(theme);
        // A new tree is built after each theme change and destroyed at the end of the pass, so the
        // first window is gone before the second is shown.
        auto root = gallery(recording);
        root->show();
        // The notes section rebuilds its rows after the current event, then
        // the layouts settle.
        for (int i = 0; i < 3; ++i)
            QCoreApplication::processEvents();
        // Grabbing renders the widget itself into a pixmap, so it works on the offscreen platform
        // too.
        const QImage image = root->grab().toImage();
        ASSERT_FALSE(image.isNull());
        // The selected favourites row has its capsule: darker (light) or
        // lighter (dark) than the backdrop beside the title.
        const QColor backdrop = image.pixelColor(4, 30);
        // The sampled pixel at x = 4 lies left of the column's 12 pixel margin, where no row is
        // drawn. The comparison uses rgb(), which ignores alpha.
        EXPECT_EQ(backdrop.rgb(), workspaceChromeTint(Theme::shared().colorScheme()).rgb());
        EXPECT_TRUE(image.save(QDir(folder).filePath(QStringLiteral("sidebar-%1.png").arg(name))));
        // On a real display (run with "-platform xcb" under Xvfb) the screen
        // itself is saved too, as the window system shows the window.
        if (QGuiApplication::platformName() != QLatin1String("offscreen")) {
            // The window has to be exposed before the whole screen is captured, or the capture
            // could be taken before it appears.
            EXPECT_TRUE(QTest::qWaitForWindowExposed(root.get()));
            const QPixmap screen = QGuiApplication::primaryScreen()->grabWindow(0);
            EXPECT_TRUE(screen.save(QDir(folder).filePath(QStringLiteral("screen-%1.png").arg(name))));
        }
    }
    // The theme object is shared by the whole process, so the preference is put back for tests
    // that run later.
    Theme::shared().setPreference(AppTheme::system);
}

} // namespace
} // namespace corvane
