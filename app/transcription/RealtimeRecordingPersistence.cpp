/*
 * Reads the account id out of an access token, and answers each request to settle a live
 * transcript with file recovery. The persistence coroutines finish without waiting for anything
 * and change no stored state, so the caller goes on to transcribe the recording's file.
 */
#include "app/transcription/RealtimeRecordingPersistence.h"

#include "app/server/HTTPClient.h"

#include <QByteArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace corvane {

std::optional<QUuid> RealtimeRecordingPersistence::accountIDFromToken(const std::optional<QString>& token)
{
    if (!token)
        return std::nullopt;
    // A token has three parts separated by dots, and the middle one is the payload.
    const QList<QStringView> parts = QStringView(*token).split(u'.');
    if (parts.size() != 3)
        return std::nullopt;
    // Token payloads use the URL-safe alphabet without padding. Aborting on errors turns a damaged
    // payload into no account instead of partly decoded bytes.
    const auto payload = QByteArray::fromBase64Encoding(parts.at(1).toLatin1(),
        QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals | QByteArray::AbortOnBase64DecodingErrors);
    if (!payload)
        return std::nullopt;
    // Broken JSON, a missing claim and a claim that is not a UUID all end as the null id, so one
    // test covers them.
    const QUuid id(QJsonDocument::fromJson(*payload).object().value(QStringLiteral("sub")).toString());
    return id.isNull() ? std::nullopt : std::optional(id);
}

std::optional<QUuid> FileRecoveryRealtimePersistence::accountID(const std::optional<QString>& token)
{
    return accountIDFromToken(token ? token : HTTPClient::currentAccessToken());
}

QCoro::Task<RealtimeRecordingPersistenceOutcome> FileRecoveryRealtimePersistence::persist(
    QUuid, RealtimeRecordingLiveResult, ModelContext*)
{
    co_return RealtimeRecordingPersistenceOutcome::fileRecovery;
}

QCoro::Task<RealtimeRecordingPersistenceOutcome> FileRecoveryRealtimePersistence::reconcileAtRestart(
    QUuid, ModelContext*)
{
    co_return RealtimeRecordingPersistenceOutcome::fileRecovery;
}

QCoro::Task<> FileRecoveryRealtimePersistence::acknowledge(RealtimeRecordingLiveResult) { co_return; }

} // namespace corvane
