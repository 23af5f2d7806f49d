/*
 * Saves a note's text through two replaceable callbacks, one to pick the location and one to show
 * a message. exportNote checks that there is something to export, asks for the location, writes
 * through QSaveFile and reports one of four outcomes. dialogs() supplies the callbacks as Qt
 * dialogs, and noteLink builds the note's link.
 */
#include "app/ui/library/NoteExport.h"

#include "app/ui/common/PlainText.h"
#include "core/model/Note.h"
#include "core/util/Localized.h"
#include "core/util/UuidString.h"
#include "platform/paths/OwnerOnlyFiles.h"

#include <QFileDialog>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QMessageBox>
#include <QSaveFile>

namespace corvane {

namespace {
Q_LOGGING_CATEGORY(lcApp, "app.App")
}

// Both callbacks keep the parent pointer, so the parent must still exist whenever one is called.
NoteExportServices NoteExportServices::dialogs(QWidget* parent)
{
    NoteExportServices s;
    s.chooseLocation = [parent](const QString& proposedName) -> std::optional<QString> {
        QFileDialog dialog(parent);
        dialog.setAcceptMode(QFileDialog::AcceptSave);
        dialog.setFileMode(QFileDialog::AnyFile);
        dialog.setMimeTypeFilters({ QStringLiteral("text/plain") });
        dialog.selectFile(proposedName);
        if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
            return std::nullopt;
        const QString path = dialog.selectedFiles().first();
        if (path.isEmpty())
            return std::nullopt;
        return path;
    };
    s.alert = [parent](AlertStyle style, const QString& title, const QString& message) {
        QMessageBox box(style == AlertStyle::warning ? QMessageBox::Warning : QMessageBox::Information, title,
            QString(), QMessageBox::NoButton, parent);
        // Set before the text, so markup in a title is shown as typed.
        box.setTextFormat(Qt::PlainText);
        box.setText(title);
        PlainText::setInformativeText(&box, message);
        box.addButton(localized("OK"), QMessageBox::AcceptRole);
        box.exec();
    };
    return s;
}

NoteExportOutcome exportNote(const Note& note, NoteShareFormat format, const NoteExportServices& services)
{
    // Tested before the location is asked for, so the user doesn't have to name a file that won't
    // be written.
    if (format == NoteShareFormat::transcript && !note.hasTranscription()) {
        services.alert(NoteExportServices::AlertStyle::informational,
            localized("export.alert_nothing_to_export_title", "Nothing to export"),
            localized("export.alert_no_transcript_message", "This note has no transcript yet."));
        return NoteExportOutcome::nothingToExport;
    }
    const std::optional<QString> location = services.chooseLocation(note.shareFileName(format));
    if (!location || location->isEmpty())
        return NoteExportOutcome::cancelled;
    // Must be read before commit(), after which the file exists either way.
    const bool replacing = QFileInfo::exists(*location);
    QSaveFile file(*location);
    const QByteArray bytes = note.shareText(format).toUtf8();
    // The chain stops at the first failure, so commit() replaces the target only after all bytes
    // were accepted; 900 written of 1200 counts as failed.
    const bool written = file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size() && file.commit();
    if (!written) {
        // Read before cancelWriting() so the log and the alert show the error of the failed step.
        const QString error = file.errorString();
        file.cancelWriting();
        qCCritical(lcApp, "Export failed writing to %s: %s", qUtf8Printable(*location), qUtf8Printable(error));
        services.alert(
            NoteExportServices::AlertStyle::warning, localized("export.alert_failed_title", "Export failed"), error);
        return NoteExportOutcome::failed;
    }
    // The application's own files are owner-only; an export is the user's
    // to share, so a new one gets the mode of the user's umask.
    if (!replacing)
        OwnerOnlyFiles::applyUserMode(*location);
    return NoteExportOutcome::written;
}

QString noteLink(const Note& note) { return QStringLiteral("corvane://note/") + uuidString(note.id()); }

} // namespace corvane
