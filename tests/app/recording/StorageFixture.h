#pragma once

#include "app/recording/StorageManager.h"
#include "platform/defaults/UserDefaults.h"
#include "tests/core/model/ModelFixture.h"

#include <QDir>
#include <QFile>

namespace corvane::test {

// A private home with its Documents folder, the real defaults file, an
// in-memory store, and a cloud drive folder that is absent until a test
// signs in to it.
class StorageFixture : public ModelFixture {
protected:
    StorageFixture() { StorageManager::cloudDriveRootProvider = nullptr; }
    ~StorageFixture() override
    {
        StorageManager::cloudDriveRootProvider = nullptr;
        StorageManager::dictationRecoveryDirectoryProvider = nullptr;
    }

    // Gives the application a cloud drive under the home folder.
    QString signInToCloud()
    {
        const QString root = home.path() + QStringLiteral("/cloud-drive");
        QDir().mkpath(root);
        StorageManager::cloudDriveRootProvider = [root] { return std::optional<QString>(root); };
        return root;
    }
    static void select(const std::optional<QString>& location)
    {
        if (location)
            UserDefaults::standard().setString(StorageManager::storageLocationKey, *location);
        else
            UserDefaults::standard().remove(StorageManager::storageLocationKey);
    }
    QString localRecordings() const { return documents() + QStringLiteral("/recordings"); }
    QString cloudContainer() const { return home.path() + QStringLiteral("/cloud-drive/Corvane"); }
    QString cloudRecordings() const { return cloudContainer() + QStringLiteral("/recordings"); }

    static QStringList namesIn(const QString& folder)
    {
        return QDir(folder).entryList(
            QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
    }
};

} // namespace corvane::test
