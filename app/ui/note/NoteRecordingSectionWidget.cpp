/*
 * Lays out a note's recording strip: the recording bar, a scrolling row of chips and the import
 * button. The state lives in the NoteRecordingSection, whose recordingsChanged rebuilds the chips,
 * while draggingChanged restyles the existing ones and repaints the button. A chip refers to a
 * model owned by m_models, so chips must be deleted before their models. The chips' mouse and drop
 * events pass through eventFilter, which starts drags and hands drops back to the section; deletes
 * and reorders are queued, because they rebuild the row and would destroy a chip inside its own
 * event.
 */
#include "app/ui/note/NoteRecordingSectionWidget.h"

#include "app/look/IconRegistry.h"
#include "app/ui/common/CapsuleContentButton.h"
#include "app/ui/note/NoteRecordingSection.h"
#include "app/ui/note/RecordingChip.h"
#include "app/ui/note/RecordingChipView.h"
#include "app/ui/note/RecordingWidgetBar.h"
#include "core/model/NoteRecording.h"
#include "core/util/Localized.h"

#include <QApplication>
#include <QDrag>
#include <QDragEnterEvent>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QMimeData>
#include <QMouseEvent>
#include <QScrollArea>
#include <QScrollBar>

namespace corvane {

namespace {

QColor importBlue(ColorScheme scheme)
{
    return scheme == ColorScheme::dark ? QColor::fromRgbF(0.4f, 0.66f, 1.0f) : QColor::fromRgbF(0.16f, 0.43f, 0.83f);
}

} // namespace

// The section is held by reference and must outlive this widget.
NoteRecordingSectionWidget::NoteRecordingSectionWidget(NoteRecordingSection& section, RecordingWidgetView& widget,
    std::function<RecordingChipServices()> chipServices, QWidget* parent)
    : SettingsPanel(20, parent)
    , m_section(section)
    , m_chipServices(std::move(chipServices))
{
    setObjectName(QStringLiteral("note.recording.section"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(12, 10, 12, 10);
    row->setSpacing(8);

    m_bar = new RecordingWidgetBar(widget, this);
    row->addWidget(m_bar, 0, Qt::AlignVCenter);

    m_chipRow = new QScrollArea(this);
    // A container: Tab goes to its controls, never to it.
    m_chipRow->setFocusPolicy(Qt::NoFocus);
    m_chipRow->setFrameShape(QFrame::NoFrame);
    // Hiding the bars leaves the row scrollable and keeps them from taking space out of its fixed
    // height.
    m_chipRow->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_chipRow->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_chipRow->setWidgetResizable(true);
    m_chipRow->setStyleSheet(
        QStringLiteral("QScrollArea, QScrollArea > QWidget > QWidget { background: transparent; }"));
    m_chipHolder = new QWidget(m_chipRow);
    m_chipLayout = new QHBoxLayout(m_chipHolder);
    m_chipLayout->setContentsMargins(0, 0, 0, 0);
    m_chipLayout->setSpacing(6);
    m_chipRow->setWidget(m_chipHolder);
    m_chipRow->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    // The row takes its natural width when there is room and scrolls when not.
    row->addWidget(m_chipRow, 1, Qt::AlignVCenter);
    row->addStretch(0);

    // Symbol and colour are looked up at each paint, so a repaint is enough to show a new drag
    // state or colour scheme. The icon is 14 by 14 around the centre: in a 20 by 24 rect the
    // centre is (10, 12) and the icon starts at (3, 5).
    m_import = new CapsuleContentButton(
        false, true,
        [this](QPainter& p, const QRectF& r, const QColor&) {
            IconRegistry::paint(p, QRectF(r.center().x() - 7, r.center().y() - 7, 14, 14),
                m_section.importButtonSymbol(), importBlue(Theme::shared().colorScheme()));
        },
        [] { return QSizeF(20, 24); }, this);
    m_import->setObjectName(QStringLiteral("note.recording.import"));
    m_import->setAccessibleName(localized("Import audio file"));
    m_import->setToolTip(localized("Click to import audio file, or drag & drop"));
    connect(m_import, &QAbstractButton::clicked, &m_section, &NoteRecordingSection::presentAudioImportPanel);
    row->addWidget(m_import, 0, Qt::AlignVCenter);

    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    connect(&m_section, &NoteRecordingSection::recordingsChanged, this, &NoteRecordingSectionWidget::rebuildChips);
    connect(&m_section, &NoteRecordingSection::draggingChanged, this, [this] {
        applyDimming();
        refreshImportButton();
    });
    // The signals report later changes only, so the first row is built here.
    rebuildChips();
}

// Left alone, the chips would be deleted by the QWidget destructor, which runs after this class's
// members, the models among them, are gone.
NoteRecordingSectionWidget::~NoteRecordingSectionWidget()
{
    // Chips paint from their models: take them down first.
    while (QLayoutItem* item = m_chipLayout->takeAt(0)) {
        // takeAt only detaches the item: the widget and the item are both the caller's to delete.
        delete item->widget();
        delete item;
    }
}

// Read from the layout, so the list follows the order on screen.
QList<RecordingChip*> NoteRecordingSectionWidget::chips() const
{
    QList<RecordingChip*> out;
    for (int i = 0; i < m_chipLayout->count(); ++i)
        if (auto* chip = qobject_cast<RecordingChip*>(m_chipLayout->itemAt(i)->widget()))
            out << chip;
    return out;
}

void NoteRecordingSectionWidget::refreshImportButton() { m_import->update(); }

void NoteRecordingSectionWidget::applyDimming()
{
    // The dragged chip fades; the row itself is never rebuilt during a drag.
    for (RecordingChip* chip : chips()) {
        // An empty dragging id equals no recording's id, so ending a drag makes this false for
        // each chip and the fade is taken off below.
        const bool dragged = m_section.draggingRecordingId() == chip->model().recording()->id();
        if (dragged && !chip->graphicsEffect()) {
            auto* dim = new QGraphicsOpacityEffect(chip);
            dim->setOpacity(0.4);
            chip->setGraphicsEffect(dim);
        } else if (!dragged && chip->graphicsEffect()) {
            // The chip owns its effect, and setting null deletes it.
            chip->setGraphicsEffect(nullptr);
        }
    }
}

// Deletes the chips, then makes new ones in sorted order. Models are moved over from the old map
// where possible and made anew otherwise.
void NoteRecordingSectionWidget::rebuildChips()
{
    while (QLayoutItem* item = m_chipLayout->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    const auto recordings = m_section.sortedRecordings();
    std::map<QUuid, std::unique_ptr<RecordingChipView>> kept;
    for (const auto& recording : recordings) {
        const QUuid id = recording->id();
        auto found = m_models.find(id);
        std::unique_ptr<RecordingChipView> model;
        // Reused only for the very same recording object, so what the model holds survives the
        // rebuild; a different object under the same id gets a new model.
        if (found != m_models.end() && found->second->recording() == recording) {
            model = std::move(found->second);
        } else {
            // The callbacks guard against a section that is gone, and they look up onTrim and
            // onRestore when called, so the note screen may set those after the chips exist.
            QPointer<NoteRecordingSection> section(&m_section);
            std::weak_ptr<NoteRecording> weak = recording;
            model = std::make_unique<RecordingChipView>(
                recording, m_section.context(),
                [section](const std::shared_ptr<NoteRecording>& r) {
                    if (section && section->onTrim)
                        section->onTrim(r);
                },
                [section](const std::shared_ptr<NoteRecording>& r) {
                    if (section && section->onRestore)
                        section->onRestore(r);
                },
                [section, weak] {
                    // Deleting rebuilds the row: run it once this click is over.
                    QMetaObject::invokeMethod(
                        section,
                        [section, weak] {
                            // The recording may be gone by the time this runs; the lock then gives
                            // null and nothing happens.
                            if (const auto r = weak.lock(); r && section)
                                section->deleteRecording(r);
                        },
                        Qt::QueuedConnection);
                },
                m_chipServices ? m_chipServices() : RecordingChipServices {});
        }
        auto* chip = new RecordingChip(*model, m_chipHolder);
        chip->setAcceptDrops(true);
        // Sends the chip's events through eventFilter below before the chip sees them.
        chip->installEventFilter(this);
        m_chipLayout->addWidget(chip);
        // Made while the row is on screen, a chip would show only once the
        // event loop runs: until then the row measures no chip and takes no
        // height, and keeps none after.
        chip->show();
        // Moving the pointer leaves the model at its address, so the chip's reference to it stays
        // good.
        kept.emplace(id, std::move(model));
    }
    // Models that were not carried over are destroyed here, when the chips that used them are
    // already gone.
    m_models = std::move(kept);
    // The new chips carry no effect, so a rebuild during a drag has to fade the dragged one again.
    applyDimming();
    m_chipRow->setVisible(m_section.showsChipRow());
    m_chipHolder->adjustSize();
    m_chipRow->setFixedHeight(m_chipHolder->sizeHint().height());
    // Sets the range the row may shrink in before it scrolls: chips 300 wide in all give a row of
    // 120 to 300, chips 80 wide give exactly 80.
    m_chipRow->setMaximumWidth(m_chipHolder->sizeHint().width());
    m_chipRow->setMinimumWidth(std::min(m_chipHolder->sizeHint().width(), 120));
}

// Returning true keeps an event from the chip. A press, or a move too short for a drag, goes on to
// the base filter instead.
bool NoteRecordingSectionWidget::eventFilter(QObject* watched, QEvent* event)
{
    auto* chip = qobject_cast<RecordingChip*>(watched);
    if (!chip)
        return SettingsPanel::eventFilter(watched, event);
    switch (event->type()) {
    case QEvent::MouseButtonPress: {
        auto* mouse = static_cast<QMouseEvent*>(event);
        if (mouse->button() == Qt::LeftButton) {
            m_pressPos = mouse->position().toPoint();
            m_pressedChip = chip;
        }
        break;
    }
    case QEvent::MouseMove: {
        auto* mouse = static_cast<QMouseEvent*>(event);
        // Starts a drag only for the chip that was pressed, with the left button still down, once
        // the pointer has gone far enough. With a start distance of 10, a move of 6 across and 4
        // down adds up to 10 and is enough.
        if (!(mouse->buttons() & Qt::LeftButton) || m_pressedChip != chip
            || (mouse->position().toPoint() - m_pressPos).manhattanLength() < QApplication::startDragDistance())
            break;
        const auto recording = chip->model().recording();
        // Cleared before the drag runs, so further moves of the same press cannot start a second
        // one.
        m_pressedChip.clear();
        auto* drag = new QDrag(chip);
        auto* mime = new QMimeData;
        NoteRecordingSection::writeDragPayload(*mime, recording->id());
        drag->setMimeData(mime);
        QPixmap preview = chip->grab();
        QPixmap faded(preview.size());
        faded.fill(Qt::transparent);
        {
            // The block ends the painter before the pixmap is handed to the drag.
            QPainter p(&faded);
            p.setOpacity(0.8);
            p.drawPixmap(0, 0, preview);
        }
        drag->setPixmap(faded);
        // Keeps the preview under the pointer at the spot where the chip was pressed.
        drag->setHotSpot(m_pressPos);
        m_section.setDraggingRecordingId(recording->id());
        // Returns when the drag is over, dropped or cancelled, so the id below is cleared in both
        // cases.
        drag->exec(Qt::MoveAction);
        m_section.setDraggingRecordingId(std::nullopt);
        return true;
    }
    case QEvent::DragEnter: {
        auto* drag = static_cast<QDragEnterEvent*>(event);
        // Plain text is let in as readDragPayload's fallback; whether it is a recording's id is
        // checked at the drop.
        if (drag->mimeData()->hasFormat(NoteRecordingSection::recordingMimeType) || drag->mimeData()->hasText()) {
            drag->acceptProposedAction();
            return true;
        }
        break;
    }
    case QEvent::Drop: {
        auto* drop = static_cast<QDropEvent*>(event);
        // Read now, because the mime data may be gone when the queued call runs. The target is
        // held by a shared pointer, so it lasts until then.
        const QStringList items = NoteRecordingSection::readDragPayload(*drop->mimeData());
        const auto target = chip->model().recording();
        // The row is rebuilt by the reorder: finish this event first.
        QPointer<NoteRecordingSection> section(&m_section);
        QMetaObject::invokeMethod(
            this,
            [section, items, target] {
                if (section)
                    section->handleRecordingDrop(items, target);
            },
            Qt::QueuedConnection);
        drop->acceptProposedAction();
        return true;
    }
    default:
        break;
    }
    return SettingsPanel::eventFilter(watched, event);
}

} // namespace corvane
