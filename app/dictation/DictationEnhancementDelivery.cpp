/*
 * Supplies the undecided delivery and turns a delivery into the string fields of a telemetry
 * record, where a missing fallback or server version leaves its key out.
 */
#include "app/dictation/DictationEnhancementDelivery.h"

namespace corvane {

DictationEnhancementDelivery DictationEnhancementDelivery::unreported()
{
    return { QString(), Kind::unknown, QStringLiteral("unreported"), std::nullopt, std::nullopt, std::nullopt };
}

QMap<QString, QString> DictationEnhancementDelivery::telemetry(Mode mode) const
{
    QMap<QString, QString> fields { { QStringLiteral("enhancement_result"), toRaw(kind) },
        { QStringLiteral("enhancement_result_source"), source },
        { QStringLiteral("delivery_policy_version"), QString::fromLatin1(deliveryPolicyVersion) } };
    if (fallback)
        fields.insert(QStringLiteral("enhancement_fallback"), *fallback);
    // Both ends count: 0 and 1000000 are sent, while -1 or 1000001 drops the key instead of being
    // clamped.
    if (serverPolicyVersion && *serverPolicyVersion >= 0 && *serverPolicyVersion <= 1'000'000)
        fields.insert(QStringLiteral("server_dictation_policy_version"), QString::number(*serverPolicyVersion));
    switch (mode) {
    case Mode::omitted:
        break;
    case Mode::notDelivered:
        fields.insert(QStringLiteral("delivery_outcome"), QStringLiteral("not_delivered"));
        break;
    case Mode::delivered:
        // A raw delivery reads `delivered_raw`, an enhanced one `delivered_enhanced`; an undecided
        // one stays plain `unknown`.
        fields.insert(QStringLiteral("delivery_outcome"),
            kind == Kind::unknown ? QStringLiteral("unknown") : QStringLiteral("delivered_") + toRaw(kind));
        break;
    }
    return fields;
}

} // namespace corvane
