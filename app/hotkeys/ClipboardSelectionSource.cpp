/*
 * Reads the desktop's selection and clipboard through Qt, giving an empty string when there is no
 * graphical application, no selection support or no text, so callers cannot tell these cases
 * apart.
 */
#include "app/hotkeys/ClipboardSelectionSource.h"

#include <QClipboard>
#include <QGuiApplication>

namespace corvane {

namespace {

// Nothing in a process without a graphical application (tools, tests).
QClipboard* desktopClipboard()
{
    return qobject_cast<QGuiApplication*>(QCoreApplication::instance()) ? QGuiApplication::clipboard() : nullptr;
}

} // namespace

// Answers at once, so the timeout has no effect.
std::optional<QString> ClipboardSelectionSource::focusedElementSelectedText(int) { return std::nullopt; }

QString ClipboardSelectionSource::primarySelection()
{
    QClipboard* clipboard = desktopClipboard();
    return clipboard && clipboard->supportsSelection() ? clipboard->text(QClipboard::Selection) : QString();
}

QString ClipboardSelectionSource::clipboardText()
{
    QClipboard* clipboard = desktopClipboard();
    return clipboard ? clipboard->text(QClipboard::Clipboard) : QString();
}

} // namespace corvane
