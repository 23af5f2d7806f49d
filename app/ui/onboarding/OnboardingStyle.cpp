/*
 * Supplies the look the onboarding cards share: colours chosen by light or dark scheme, fonts,
 * icon labels and the text for a string key. The functions keep no state except a table of English
 * texts, which is built on first use and then only read. A key goes through that table first, and
 * only a key found there is passed on for translation, with its English text beside it.
 */
#include "app/ui/onboarding/OnboardingStyle.h"

#include "app/look/IconRegistry.h"
#include "app/look/WorkspaceStyle.h"
#include "core/util/LocalizedText.h"

#include <QHash>
#include <QLabel>

namespace corvane::onboarding_style {

namespace {

bool onboardingIsDark(ColorScheme scheme) { return scheme == ColorScheme::dark; }

// English texts of the onboarding's dotted keys, shown where no translation exists.
const QHash<QString, const char*>& onboardingEnglish()
{
    // Built on the first call rather than at program start. A new dotted key needs an entry here,
    // or text() returns the key itself for display.
    static const QHash<QString, const char*> texts {
        { QStringLiteral("onboarding.title_accessibility_features"), "Accessibility Features" },
        { QStringLiteral("onboarding.label_accessibility_subtitle"),
            "Speak instead of typing, and listen instead of reading" },
        { QStringLiteral("onboarding.label_voice_dictation_access"), "Voice Dictation" },
        { QStringLiteral("onboarding.label_assistive_voice_input_subtitle"), "Type in any app with your voice" },
        { QStringLiteral("onboarding.label_read_aloud"), "Read Aloud" },
        { QStringLiteral("onboarding.label_read_aloud_subtitle"), "Hear the selected text spoken" },
        { QStringLiteral("onboarding.label_choose_voice"), "Voice for reading aloud" },
        { QStringLiteral("onboarding.label_accessibility_access"), "Accessibility Access" },
        { QStringLiteral("onboarding.label_accessibility_access_subtitle"),
            "Lets Corvane put dictated text into the app you are using" },
        { QStringLiteral("onboarding.button_allow_access"), "Allow Access" },
        { QStringLiteral("onboarding.label_dictation_subtitle"), "Listen for the dictation hotkey" },
        { QStringLiteral("onboarding.get_started"), "Get Started" },
        { QStringLiteral("onboarding.continue"), "Continue" },
    };
    return texts;
}

} // namespace

QColor cyan(ColorScheme scheme) { return onboardingIsDark(scheme) ? QColor(100, 210, 255) : QColor(50, 173, 230); }

QColor orange(ColorScheme scheme) { return onboardingIsDark(scheme) ? QColor(255, 159, 10) : QColor(255, 149, 0); }

QColor green(ColorScheme scheme) { return onboardingIsDark(scheme) ? QColor(48, 209, 88) : QColor(52, 199, 89); }

QColor windowBackground(ColorScheme scheme)
{
    return onboardingIsDark(scheme) ? QColor(50, 50, 52) : QColor(236, 236, 236);
}

QColor controlBackground(ColorScheme scheme)
{
    return onboardingIsDark(scheme) ? QColor(30, 30, 30) : QColor(255, 255, 255);
}

QFont font(int pixelSize, QFont::Weight weight, bool rounded)
{
    QFont result;
    // Families are tried in order, so the default family at the end is used when neither rounded
    // face is installed.
    if (rounded)
        result.setFamilies({ QStringLiteral("Nunito"), QStringLiteral("Quicksand"), result.family() });
    result.setPixelSize(pixelSize);
    result.setWeight(weight);
    return result;
}

// Colour and pixel ratio are baked into the pixmap, so call this again when the scheme or the
// screen changes. A size of 16 with a frameWidth of 24 centres the icon in a wider column; a
// frameWidth of 0 makes the label 16 wide.
void setSymbol(QLabel* label, const QString& symbol, const QColor& color, int size, int frameWidth)
{
    label->setPixmap(IconRegistry::pixmap(symbol, color, size, label->devicePixelRatioF()));
    label->setAlignment(Qt::AlignCenter);
    label->setFixedWidth(frameWidth > 0 ? frameWidth : size);
}

QString text(const QString& key)
{
    // "Microphone" is not in the table and comes back unchanged, whereas "onboarding.continue" is
    // looked up with "Continue" as its English text.
    const auto found = onboardingEnglish().constFind(key);
    if (found == onboardingEnglish().constEnd())
        return key;
    // The temporary Latin-1 bytes live until the end of this full expression, so the pointer is
    // valid for the call only.
    return localizedKey(key.toLatin1().constData(), *found);
}

} // namespace corvane::onboarding_style
