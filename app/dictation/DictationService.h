#pragma once

#include <QString>

namespace corvane {

// The dictation engine's file-level answers that other subsystems need.
class DictationService {
public:
    // Where dictation audio waits until its text is safely inserted:
    // <Application Support>/Corvane/DictationRecovery, or the temporary
    // folder's "DictationRecovery" without an Application Support folder.
    // Asking does not create it.
    static QString recoveryDirectory();
};

} // namespace corvane
