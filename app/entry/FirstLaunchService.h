#pragma once

#include <QString>

#include <memory>

namespace corvane {

class ModelContext;
class Note;
class UserDefaults;

// Gives a new installation its welcome note, once, and lets a developer
// recreate that note or reset the onboarding state. Main thread, main context.
class FirstLaunchService {
public:
    static const QString hasLaunchedKey; // "io.velbor.corvane.hasLaunchedBefore"
    static const QString hasSeenTourKey; // "io.velbor.corvane.hasSeenOnboardingTour"
    static const QString welcomeNoteTitle; // "Welcome to Corvane!"
    static const QString legacyWelcomeNoteTitle; // "Welcome to CorVane!"

    // Over the standard defaults.
    static FirstLaunchService& shared();
    explicit FirstLaunchService(UserDefaults& defaults);

    // The note the main window is to select: an existing or a new welcome
    // note, or nothing. Decides once per installation; a failed save leaves
    // the decision open for the next launch (existing welcome notes are
    // found first, so none is ever made twice).
    std::shared_ptr<Note> createWelcomeNoteIfNeeded(ModelContext& context);
    // Removes every welcome note, soft-deleted ones included, with their
    // revisions, and saves one new one. Nothing when the save failed.
    std::shared_ptr<Note> recreateWelcomeNote(ModelContext& context);
    void resetOnboarding();

    static bool isWelcomeTitle(const QString& title);
    static const QString& welcomeGuideMarkdown();
    static const QString& welcomeGuidePlainText();

private:
    static std::shared_ptr<Note> makeWelcomeNote();

    UserDefaults& m_defaults;
};

} // namespace corvane
