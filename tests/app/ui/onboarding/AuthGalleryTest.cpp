/*
 * Renders the sign-in screen in four states under two themes and saves each as a picture, eight in
 * all. The test itself checks only that the files could be written, not how they look. Each round
 * sets the theme, builds a new model and view, arranges the state through the model, then grabs
 * the view.
 */
#include "app/look/Theme.h"
#include "app/settings/SettingsEnums.h"
#include "tests/app/ui/onboarding/AuthScreenFixture.h"

#include <QDir>
#include <QPainter>
#include <QTest>

namespace corvane::test {
namespace {

// The environment variable wins over a folder in the temporary directory, and the folder is
// created when it is missing.
QString authGalleryFolder()
{
    const QString folder = qEnvironmentVariable("CORVANE_GALLERY_DIR", QDir::temp().filePath("corvane-gallery"));
    QDir().mkpath(folder);
    return folder;
}

// The sign-in screen in its main states, light and dark, on a window-sized
// page, as the root content shows it.
class AuthGallery : public AuthScreenTest { };

TEST_F(AuthGallery, SignInScreensForReview)
{
    // A 401 answer makes the submitted form end in its error state.
    server.on("POST", "/auth/login", [](const auto&) { return FakeHttpServer::Response::json(401, "{}"); });
    userFinishes = false;
    struct State {
        const char* name;
        std::function<void(AuthViewModel&)> arrange;
    };
    const State states[] = {
        { "card", [](AuthViewModel&) {} },
        { "form-error",
            [](AuthViewModel& m) {
                m.openEmailForm();
                m.setEmail(QStringLiteral("ann@example.com"));
                m.setPassword(QStringLiteral("not-my-password"));
                m.submitEmailForm();
                // The error appears only after the request has ended, so the grab must not come
                // earlier.
                waitUntil([&] { return !m.isLoading(); });
            } },
        { "register",
            [](AuthViewModel& m) {
                m.openEmailForm();
                m.setLoginMode(false);
                m.setEmail(QStringLiteral("new.user@example.com"));
                m.setPassword(QStringLiteral("longpassword1"));
                // One character shorter than the password, so the picture shows the two fields not
                // matching.
                m.setConfirmPassword(QStringLiteral("longpassword"));
            } },
        { "google-running", [](AuthViewModel& m) { m.signInWithGoogle(); } },
    };
    for (const AppTheme theme : { AppTheme::light, AppTheme::dark }) {
        Theme::shared().setPreference(theme);
        for (const State& s : states) {
            SCOPED_TRACE(s.name);
            // A new model per state keeps input and errors from one picture out of the next.
            auto model = makeModel();
            {
                AuthView view(model);
                view.resize(720, 760);
                view.show();
                QTest::qWait(50);
                s.arrange(*model);
                // Let the carousel and the spinner settle on a frame.
                QTest::qWait(300);
                const QImage image = view.grab().toImage();
                const QString name
                    = QStringLiteral("signin-%1-%2.png")
                          .arg(QString::fromLatin1(s.name),
                              theme == AppTheme::dark ? QStringLiteral("dark") : QStringLiteral("light"));
                EXPECT_TRUE(image.save(QDir(authGalleryFolder()).filePath(name)));
            }
            // A running Google sign-in is cancelled and waited for while the model is still alive;
            // the view is already gone by then.
            model->cancelWebSignIn();
            waitUntil([&] { return !model->isGoogleLoading(); });
        }
    }
    // The theme is shared by the whole process, so it is set back for tests that run later.
    Theme::shared().setPreference(AppTheme::system);
}

} // namespace
} // namespace corvane::test
