#pragma once

#include "core/util/RawEnum.h"

#include <QMap>
#include <QString>

#include <optional>

namespace corvane {

// What a dictation's enhancement stage decided to hand on, raw or enhanced
// text, and why. Stored in the dictation's operation and reported with it.
struct DictationEnhancementDelivery {
    enum class Kind { raw, enhanced, unknown };
    // How the delivery appears in a record: as delivered, as not delivered,
    // or without a delivery outcome.
    enum class Mode { delivered, notDelivered, omitted };

    QString text; // empty in records that only explain a raw fallback
    Kind kind = Kind::unknown;
    QString source;
    std::optional<QString> fallback;
    std::optional<QString> clientRejectionReason;
    std::optional<qint64> serverPolicyVersion;

    friend bool operator==(const DictationEnhancementDelivery&, const DictationEnhancementDelivery&) = default;

    // Every operation starts with this: nothing decided yet.
    static DictationEnhancementDelivery unreported();

    // The client's own delivery policy, sent with every record.
    static constexpr const char* deliveryPolicyVersion = "raw-enhanced-v1";

    QMap<QString, QString> telemetry(Mode mode) const;
};

template <> struct RawEnumTraits<DictationEnhancementDelivery::Kind> {
    using K = DictationEnhancementDelivery::Kind;
    static constexpr std::array values { RawCase<K> { K::raw, "raw" }, RawCase<K> { K::enhanced, "enhanced" },
        RawCase<K> { K::unknown, "unknown" } };
};

} // namespace corvane
