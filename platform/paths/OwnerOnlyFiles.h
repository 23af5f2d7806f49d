#pragma once

#include <QString>
#include <QStringList>

namespace corvane {

// Notes, dictated text and recordings are the user's alone: what the
// application writes is readable by its owner only (folders 0700, files
// 0600), whatever umask the session started it with.
class OwnerOnlyFiles {
public:
    // From here on the process creates owner-only files and folders. Call
    // first thing in main, before any file is written. Keeps the umask the
    // process was started with for `applyUserMode`.
    static void restrictNewFiles();
    // Gives a file the user saved somewhere of their choosing (an export)
    // the mode the user's own umask would have given it.
    static void applyUserMode(const QString& path);

    // Around starting another program (the browser, a volume control, this
    // application again): while it lives the process has the umask it was
    // started with, so the program does not inherit owner-only files of its
    // own. Main thread; keep it short.
    class UserUmaskScope {
    public:
        UserUmaskScope();
        ~UserUmaskScope();
        UserUmaskScope(const UserUmaskScope&) = delete;
        UserUmaskScope& operator=(const UserUmaskScope&) = delete;

    private:
        unsigned m_saved;
    };

    // Tightens `folder` and everything in it: folders to 0700, files to
    // 0600. Links are neither followed nor changed. A missing folder is no
    // error.
    static void tighten(const QString& folder);
    // Tightens one file if it exists (a store outside the folders above).
    static void tightenFile(const QString& path);

    // The application's own folders: its Application Support, settings and
    // cache folders, and the recordings folder in the documents folder.
    static QStringList applicationFolders();
    // `tighten` on each of `applicationFolders`.
    static void tightenApplicationFiles();
};

} // namespace corvane
