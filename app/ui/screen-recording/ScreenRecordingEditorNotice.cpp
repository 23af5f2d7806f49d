/*
 * Sets up a wrapped, orange-tinted label and has it announced to assistive technology the first
 * time it is shown.
 */
#include "app/ui/screen-recording/ScreenRecordingEditorNotice.h"

#include "app/ui/common/NotificationAccessible.h"

#include <QShowEvent>

namespace corvane {

ScreenRecordingEditorNotice::ScreenRecordingEditorNotice(const QString& text, QWidget* parent)
    : QLabel(text, parent)
{
    NotificationAccessible::installFor<ScreenRecordingEditorNotice>();
    setObjectName(QStringLiteral("screenRecording.gifEditor.notice"));
    // Plain text keeps characters such as < in the message from being read as markup.
    setTextFormat(Qt::PlainText);
    setWordWrap(true);
    setAccessibleName(text);
    QFont f = font();
    f.setPixelSize(13);
    f.setWeight(QFont::Medium);
    setFont(f);
    // Orange as the app's warnings are, on the editor's dark ground.
    setStyleSheet(QStringLiteral("color: rgb(255,255,255); background: rgba(255,149,0,56); "
                                 "border: 1px solid rgba(255,149,0,140); border-radius: 8px; padding: 8px 12px;"));
}

void ScreenRecordingEditorNotice::showEvent(QShowEvent* event)
{
    QLabel::showEvent(event);
    // Show events come again when a hidden window returns; the flag limits the announcement to the
    // first one.
    if (m_announced)
        return;
    m_announced = true;
    NotificationAccessible::announce(this);
}

} // namespace corvane
