/*
 * Checks an update feed on request or on a timer and reports whether a newer build is listed; it
 * downloads and installs nothing itself. Every check passes through startCycle, which admits one
 * at a time, and then runs in the coroutine runCycle. The delegate supplies the feed address, may
 * refuse the check and is told the result, while showOutcome is called only for checks the user
 * asked for. startUpdater must come first, and a check without a delegate does nothing.
 */
#include "app/update/AppcastDriver.h"

#include "app/diagnostics/AppLogs.h"
#include "core/net/HttpCall.h"
#include "core/net/ServiceAddress.h"
#include "platform/bundle/Bundle.h"
#include "platform/desktop/BrowserOpener.h"
#include "platform/network/UrlError.h"

#include <QLabel>
#include <QMessageBox>
#include <QNetworkAccessManager>
#include <QPushButton>

namespace corvane {

namespace {

// The same text covers each kind of failed fetch; the exact cause travels with it as the
// underlying error.
const QString kFetchFailed
    = QStringLiteral("An error occurred in retrieving update information. Please try again later.");

} // namespace

AppcastDriver::AppcastDriver(Options options, QObject* parent)
    : UpdaterDriver(parent)
    , m_options(std::move(options))
    , m_clock(m_options.clock ? *m_options.clock : Clock::system())
    , m_network(std::make_unique<QNetworkAccessManager>())
{
    // Falls back to the bundle's version and then to "0", against which a feed build of "1" is
    // already newer.
    if (m_options.bundleVersion.isEmpty())
        m_options.bundleVersion
            = Bundle::main().infoString(QStringLiteral("CFBundleVersion")).value_or(QStringLiteral("0"));
    // From here on the hook is always set, so the cycle calls it without testing.
    if (!m_options.showOutcome)
        m_options.showOutcome = showOutcomeDialog;
}

AppcastDriver::~AppcastDriver()
{
    // The clock may belong to the caller and outlive the driver, and the pending callback holds a
    // bare pointer to it.
    if (m_scheduleTimer)
        m_clock.cancel(m_scheduleTimer);
}

void AppcastDriver::startUpdater()
{
    if (m_started)
        return;
    // Set before the signal goes out, because startCycle turns away checks until it is true,
    // including one begun by a listener.
    m_started = true;
    Q_EMIT canCheckForUpdatesChanged(canCheckForUpdates());
    scheduleAutomaticCheck(m_options.firstCheckDelayMs);
}

void AppcastDriver::checkForUpdates() { startCycle(UpdateCheckKind::updates); }

void AppcastDriver::checkForUpdatesInBackground() { startCycle(UpdateCheckKind::updatesInBackground); }

void AppcastDriver::scheduleAutomaticCheck(qint64 delayMs)
{
    // At most one automatic check is pending; scheduling again replaces it and restarts the wait.
    if (m_scheduleTimer)
        m_clock.cancel(m_scheduleTimer);
    m_scheduleTimer = m_clock.schedule(delayMs, this, [this] {
        // The timer has fired, so its id is cleared before anything below can schedule again and
        // try to cancel it.
        m_scheduleTimer = 0;
        if (m_sessionInProgress) {
            scheduleAutomaticCheck(m_options.checkIntervalMs);
            return;
        }
        checkForUpdatesInBackground();
    });
}

void AppcastDriver::startCycle(UpdateCheckKind kind)
{
    if (!m_started || m_sessionInProgress || !delegate())
        return;
    // Must precede runCycle: the task starts running at once and, when the check is refused,
    // finishes before the call returns. Setting the flag afterwards would leave it on for good.
    setSessionInProgress(true);
    // Runs by itself; it holds the driver weakly across the fetch.
    [[maybe_unused]] QCoro::Task<> cycle = runCycle(kind);
}

void AppcastDriver::setSessionInProgress(bool value)
{
    if (m_sessionInProgress == value)
        return;
    // Taken before the flag changes, so that the second signal goes out only when the answer
    // really differs.
    const bool couldCheck = canCheckForUpdates();
    m_sessionInProgress = value;
    Q_EMIT sessionInProgressChanged(value);
    if (couldCheck != canCheckForUpdates())
        Q_EMIT canCheckForUpdatesChanged(canCheckForUpdates());
}

void AppcastDriver::finishCycle(UpdateCheckKind kind, const std::optional<UpdateError>& error)
{
    // The next automatic check counts from the end of this one.
    scheduleAutomaticCheck(m_options.checkIntervalMs);
    // The session closes before the delegate is told, so a delegate may start another check from
    // didFinishUpdateCycle.
    setSessionInProgress(false);
    if (UpdaterDelegate* d = delegate())
        d->didFinishUpdateCycle(kind, error);
}

// Handles feeds that could not be fetched or read. A refused check and an up-to-date result go
// straight to finishCycle instead, so didAbort is not called for them.
void AppcastDriver::abortCycle(UpdateCheckKind kind, const UpdateError& error)
{
    if (UpdaterDelegate* d = delegate())
        d->didAbort(error);
    if (kind == UpdateCheckKind::updates)
        m_options.showOutcome({ UserCheckOutcome::Kind::failed, {}, {}, error.localizedDescription });
    finishCycle(kind, error);
}

QCoro::Task<> AppcastDriver::runCycle(UpdateCheckKind kind)
{
    QPointer<AppcastDriver> self(this);
    UpdaterDelegate* d = delegate();
    if (!d->mayPerformUpdateCheck()) {
        finishCycle(kind,
            UpdateError::update(
                UpdateError::checkRefused, QStringLiteral("The update check was not allowed to start.")));
        co_return;
    }
    const QString feed = d->feedURLString();
    const QUrl url(feed, QUrl::StrictMode);
    // The feed decides what the user is told to install: never in the clear
    // across the network.
    if (!mayCarrySecrets(url)) {
        // A well-formed address with a host is reported as unsupported; an empty or malformed one
        // is reported as bad.
        const UrlError::Code code
            = url.isValid() && !url.host().isEmpty() ? UrlError::unsupportedURL : UrlError::badURL;
        auto underlying = std::make_shared<UpdateError>(UpdateError::fromUrlError(UrlError(code, {}, url)));
        abortCycle(kind, UpdateError::update(UpdateError::appcastFetchFailed, kFetchFailed, underlying));
        co_return;
    }

    HttpRequest request;
    request.url = url;
    request.timeoutMs = m_options.requestTimeoutMs;
    // Bounds the answer at 4194304 bytes, as the whole body is held in memory for parsing.
    request.maxResponseBytes = qint64(4) * 1024 * 1024;
    request.setHeader("Accept", "application/rss+xml, application/xml, text/xml");
    std::optional<HttpResponse> response;
    std::shared_ptr<UpdateError> transport;
    try {
        QCoro::Task<HttpResponse> sending = sendHttp(*m_network, std::move(request), m_clock);
        HttpResponse answer = co_await std::move(sending);
        response = std::move(answer);
    } catch (const UrlError& error) {
        // Kept rather than reported here, because the driver may have been destroyed during the
        // wait and self has to be tested before any member is used.
        transport = std::make_shared<UpdateError>(UpdateError::fromUrlError(error));
    }
    if (!self)
        co_return;
    // The delegate may have been changed or removed during the wait, so the earlier pointer is not
    // reused. Leaving the session flag set would block later checks.
    d = delegate();
    if (!d) {
        setSessionInProgress(false);
        co_return;
    }
    // The response is set exactly when there is no transport error, so the first test also guards
    // the dereference.
    if (!transport && (response->statusCode < 200 || response->statusCode > 299)) {
        transport = std::make_shared<UpdateError>(UpdateError::fromUrlError(UrlError(UrlError::badServerResponse,
            QStringLiteral("The update server answered with status %1.").arg(response->statusCode), url)));
    }
    if (transport) {
        abortCycle(kind, UpdateError::update(UpdateError::appcastFetchFailed, kFetchFailed, transport));
        co_return;
    }

    QString parseError;
    const std::optional<Appcast> appcast = Appcast::parse(response->body, &parseError);
    if (!appcast) {
        qCWarning(AppLogs::update).noquote() << "Update feed could not be read:" << parseError;
        abortCycle(kind,
            UpdateError::update(UpdateError::appcastParseFailed, QStringLiteral("The update feed could not be read.")));
        co_return;
    }
    d->didFinishLoadingAppcast(*appcast);

    // The first newer item in feed order wins, not the highest: with bundle "10" and items "12"
    // and "15", 12 is offered. The pointer refers into appcast, which lives until the coroutine
    // ends.
    const AppcastItem* newer = nullptr;
    for (const AppcastItem& item : appcast->items) {
        if (!item.versionString.isEmpty() && compareBuildVersions(item.versionString, m_options.bundleVersion) > 0) {
            newer = &item;
            break;
        }
    }
    if (newer) {
        d->didFindValidUpdate(*newer);
        if (kind == UpdateCheckKind::updates)
            m_options.showOutcome(
                { UserCheckOutcome::Kind::updateAvailable, newer->displayVersionString, newer->infoURL, {} });
        finishCycle(kind, std::nullopt);
        co_return;
    }
    // Having no update also travels as an UpdateError, so the delegate receives it at the end of
    // the cycle while the user sees an ordinary message.
    const UpdateError upToDate = UpdateError::update(UpdateError::noUpdateFound, QStringLiteral("You're up to date!"));
    d->didNotFindUpdate(upToDate);
    if (kind == UpdateCheckKind::updates)
        m_options.showOutcome({ UserCheckOutcome::Kind::upToDate, {}, {}, {} });
    finishCycle(kind, upToDate);
}

// The box has no parent and deletes itself on closing. It is opened without blocking, so the cycle
// finishes while it may still be on screen.
void AppcastDriver::showOutcomeDialog(const UserCheckOutcome& outcome)
{
    auto* box = new QMessageBox();
    box->setObjectName(QStringLiteral("dialog.updateCheck"));
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setTextFormat(Qt::PlainText);
    switch (outcome.kind) {
    case UserCheckOutcome::Kind::upToDate:
        box->setIcon(QMessageBox::Information);
        box->setText(QStringLiteral("You're up to date!"));
        box->setInformativeText(QStringLiteral("Corvane is the newest version available."));
        break;
    case UserCheckOutcome::Kind::updateAvailable:
        box->setIcon(QMessageBox::Information);
        // The version comes from the feed: it stays in the plain-text line.
        box->setText(QStringLiteral("Corvane %1 is available.").arg(outcome.version));
        box->setInformativeText(QStringLiteral("Install it with your package manager."));
        break;
    case UserCheckOutcome::Kind::failed:
        box->setIcon(QMessageBox::Warning);
        box->setText(QStringLiteral("Update check failed"));
        box->setInformativeText(outcome.message);
        // The message can carry the feed's text; Qt would take markup in it
        // for HTML and open its links.
        if (auto* label = box->findChild<QLabel*>(QStringLiteral("qt_msgbox_informativelabel"))) {
            label->setTextFormat(Qt::PlainText);
            label->setOpenExternalLinks(false);
        }
        break;
    }
    box->addButton(QMessageBox::Ok);
    // The page comes from the feed: only web pages open.
    const std::optional<QUrl> page = outcome.pageURL;
    if (page && (page->scheme() == u"https" || page->scheme() == u"http")) {
        QPushButton* open = box->addButton(QStringLiteral("Open Release Page"), QMessageBox::ActionRole);
        // The address is copied into the handler, since outcome may be gone by the time the button
        // is clicked.
        QObject::connect(open, &QPushButton::clicked, box, [url = *page] { BrowserOpener::system().openUrl(url); });
    }
    box->open();
}

} // namespace corvane
