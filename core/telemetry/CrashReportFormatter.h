#pragma once

#include "core/util/RawEnum.h"

#include <QByteArray>
#include <QMap>
#include <QString>
#include <QStringList>

#include <optional>
#include <variant>

namespace corvane {

// Pure operations that turn a crash, hang or CPU-exception diagnostic with its
// call-stack tree JSON into one remote log record, and an uncaught exception
// into the small record kept until the next start.
//
// The tree JSON has the shape
//   {"callStacks": [{"threadAttributed": true, "callStackRootFrames": [
//       {"binaryName": "corvane", "binaryUUID": "…", "offsetIntoBinaryTextSegment": 81234,
//        "subFrames": [ … ]}]}]}
// and the walk follows first sub-frames from the root down to the innermost frame.
class CrashReportFormatter {
public:
    enum class Kind { crash, hang, cpuException };

    struct Formatted {
        QString summary;
        QMap<QString, QString> metadata;
        friend bool operator==(const Formatted&, const Formatted&) = default;
    };

    struct FlattenedStack {
        // "<binaryName> +<offset>", "?" standing in for either when missing.
        QStringList frames;
        // "<binaryName>=<binaryUUID>", one per distinct UUID in walk order.
        QStringList binaries;
        bool attributed = false;
        friend bool operator==(const FlattenedStack&, const FlattenedStack&) = default;
    };

    struct ParseFailure {
        qint64 treeBytes = 0;
        qint64 callStacks = 0;
        qint64 rootFrames = 0;
        friend bool operator==(const ParseFailure&, const ParseFailure&) = default;
    };

    // `parsed` or `failed`.
    using StackParse = std::variant<FlattenedStack, ParseFailure>;

    // The values of one delivered diagnostic; absent ones leave their fields out.
    struct Diagnostic {
        Kind kind = Kind::crash;
        std::optional<QByteArray> treeJson {};
        std::optional<qint64> exceptionType {};
        std::optional<qint64> exceptionCode {};
        std::optional<qint64> signal {};
        std::optional<QString> terminationReason {};
        std::optional<double> hangSeconds {};
        std::optional<double> cpuSeconds {};
        std::optional<QString> appBuild {};
        std::optional<QString> osVersion {};
        std::optional<QString> deviceType {};
    };

    static constexpr int kMaxFrames = 256;
    static constexpr int kMaxExceptionLines = 40;
    static constexpr int kMaxReasonLength = 2000;

    // The record kept for an uncaught exception: "exception_name", and when
    // present "exception_reason" (cut to 2000 characters) and
    // "exception_frames" (the first `maxLines` symbol lines).
    static QMap<QString, QString> exceptionRecord(const QString& name, const std::optional<QString>& reason,
        const QStringList& symbols, int maxLines = kMaxExceptionLines);

    static StackParse parseStack(const QByteArray& treeJson, int maxFrames = kMaxFrames);
    static std::optional<FlattenedStack> flattenStack(const QByteArray& treeJson, int maxFrames = kMaxFrames);
    // The innermost frame line of the attributed (else first) stack.
    static std::optional<QString> leafFrame(const QByteArray& treeJson);

    static Formatted format(const Diagnostic& diagnostic);
};

template <> struct RawEnumTraits<CrashReportFormatter::Kind> {
    static constexpr std::array values {
        RawCase { CrashReportFormatter::Kind::crash, "crash" },
        RawCase { CrashReportFormatter::Kind::hang, "hang" },
        RawCase { CrashReportFormatter::Kind::cpuException, "cpu_exception" },
    };
};

} // namespace corvane
