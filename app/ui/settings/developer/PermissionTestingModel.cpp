/*
 * Runs the reset tool through a ProcessRunner and turns its outcome into one line of text. Each
 * reset stores a progress line first and an outcome line when the callback arrives, and both go
 * through store(), which announces them. A shared flag lets a late callback notice that the model
 * is gone.
 */
#include "app/ui/settings/developer/PermissionTestingModel.h"

#include "platform/bundle/Bundle.h"

namespace corvane {

PermissionTestingModel::PermissionTestingModel(
    std::unique_ptr<ProcessRunner> runner, std::optional<QString> bundleIdentifier, QObject* parent)
    : QObject(parent)
    , m_runner(runner ? std::move(runner) : ProcessRunner::system())
{
    // Only an absent identifier falls back to the bundle's. One given but empty goes straight to
    // the fixed fallback, so the tool never gets an empty argument.
    std::optional<QString> identifier = bundleIdentifier ? bundleIdentifier : Bundle::main().identifier();
    m_identifier = identifier && !identifier->isEmpty() ? *identifier : QString::fromLatin1(fallbackIdentifier);
}

PermissionTestingModel::~PermissionTestingModel() { *m_alive = false; }

void PermissionTestingModel::resetPermission(const QString& service)
{
    // Stored before the run starts, so a runner that answers at once can't have its outcome
    // overwritten by the progress line.
    store(QStringLiteral("Resetting ") + service + QStringLiteral("..."), true);
    std::weak_ptr<bool> alive = m_alive;
    m_runner->run(QString::fromLatin1(toolPath), { QStringLiteral("reset"), service, m_identifier },
        [this, alive, service](const ProcessRunner::Outcome& outcome) {
            // The callback captures a raw "this", so this test must come before any use of a
            // member.
            const std::shared_ptr<bool> living = alive.lock();
            if (!living || !*living)
                return;
            if (!outcome.launched)
                store(QStringLiteral("\u274C Error: ") + outcome.error, false);
            else if (outcome.exitStatus == 0)
                store(QStringLiteral("\u2705 Reset ") + service + QStringLiteral(" - restart app to test"), false);
            else
                store(QStringLiteral("\u26A0\uFE0F tccutil returned ") + QString::number(outcome.exitStatus)
                        + QStringLiteral(" - may need sudo"),
                    false);
        });
}

QString PermissionTestingModel::displayText(const QString& output)
{
    QString text = output;
    text.replace(QStringLiteral("\u2705"), QStringLiteral("\u2713"));
    // Swaps the emoji variation selector for the text one, so the sign itself stays the same.
    text.replace(QStringLiteral("\u26A0\uFE0F"), QStringLiteral("\u26A0\uFE0E"));
    text.replace(QStringLiteral("\u274C"), QStringLiteral("\u00D7"));
    return text;
}

// Expects the stored output. displayText() replaces the mark tested here, so its result would
// never count as success.
bool PermissionTestingModel::isSuccess(const QString& output) { return output.contains(QStringLiteral("\u2705")); }

void PermissionTestingModel::store(const QString& output, bool resetting)
{
    // Both fields are set before the signal, so a listener never sees a new line with the old
    // state.
    m_output = output;
    m_isResetting = resetting;
    Q_EMIT changed();
}

} // namespace corvane
