/*
 * Turns a diagnostic and its call-stack JSON into flat text fields. The JSON helpers treat missing
 * or wrongly typed parts as absent, so a damaged tree ends in a ParseFailure with counts instead
 * of an exception. `parseStack` picks one stack and walks it from the outermost frame inwards;
 * `format` puts its frames or its failure counts into the metadata and derives a one-line summary.
 * The functions keep no state between calls.
 */
#include "core/telemetry/CrashReportFormatter.h"

#include "core/util/TextValues.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>

#include <charconv>
#include <climits>
#include <iterator>

namespace corvane {

namespace {

const QString kCallStacks = QStringLiteral("callStacks");
const QString kThreadAttributed = QStringLiteral("threadAttributed");
const QString kRootFrames = QStringLiteral("callStackRootFrames");
const QString kBinaryName = QStringLiteral("binaryName");
const QString kBinaryUuid = QStringLiteral("binaryUUID");
const QString kOffset = QStringLiteral("offsetIntoBinaryTextSegment");
const QString kSubFrames = QStringLiteral("subFrames");

// The elements of `value` when it is a list of objects, else nothing.
std::optional<QList<QJsonObject>> objectList(const QJsonValue& value)
{
    if (!value.isArray())
        return std::nullopt;
    QList<QJsonObject> objects;
    for (const QJsonValue& element : value.toArray()) {
        // One element of another type rejects the whole list instead of being skipped. An empty
        // array is still a list, and differs from nothing.
        if (!element.isObject())
            return std::nullopt;
        objects.append(element.toObject());
    }
    return objects;
}

QList<QJsonObject> rootFrames(const QJsonObject& stack)
{
    // A missing or malformed list counts as empty, so callers need only test isEmpty.
    return objectList(stack.value(kRootFrames)).value_or(QList<QJsonObject> {});
}

std::optional<QJsonObject> firstSubFrame(const QJsonObject& frame)
{
    const auto subFrames = objectList(frame.value(kSubFrames));
    if (!subFrames || subFrames->isEmpty())
        return std::nullopt;
    return subFrames->first();
}

QString binaryName(const QJsonObject& frame)
{
    const QJsonValue name = frame.value(kBinaryName);
    return name.isString() ? name.toString() : QStringLiteral("?");
}

std::optional<QString> offsetText(const QJsonObject& frame)
{
    const QJsonValue offset = frame.value(kOffset);
    if (!offset.isDouble())
        return std::nullopt;
    // The default comes back when the number is not a whole qint64 value, so LLONG_MIN marks that
    // case. 81234 gives "81234"; 12.7 goes on to the rounding below and gives "13".
    const qint64 whole = offset.toInteger(LLONG_MIN);
    if (whole != LLONG_MIN)
        return QString::number(whole);
    return QString::number(offset.toDouble(), 'f', 0);
}

QString frameLine(const QJsonObject& frame)
{
    // For example "corvane +81234", or "? +?" when both parts are missing.
    return binaryName(frame) + QStringLiteral(" +") + offsetText(frame).value_or(QStringLiteral("?"));
}

// The "callStacks" list, when the bytes are an object holding a list of objects.
std::optional<QList<QJsonObject>> callStacks(const QByteArray& treeJson)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(treeJson, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    return objectList(document.object().value(kCallStacks));
}

bool isAttributed(const QJsonObject& stack) { return stack.value(kThreadAttributed).toBool(false); }

// "%.1f" in the C locale, whatever the process's locale says.
QString oneDecimal(double value)
{
    char text[64];
    const auto result = std::to_chars(std::begin(text), std::end(text), value, std::chars_format::fixed, 1);
    return QString::fromLatin1(text, result.ptr - text);
}

} // namespace

QMap<QString, QString> CrashReportFormatter::exceptionRecord(
    const QString& name, const std::optional<QString>& reason, const QStringList& symbols, int maxLines)
{
    QMap<QString, QString> record;
    record.insert(QStringLiteral("exception_name"), name);
    if (reason && !reason->isEmpty()) {
        // Lengths count UTF-16 units. If the unit at index 1999 is the first half of a surrogate
        // pair, 1999 units are kept instead of 2000.
        qsizetype length = std::min<qsizetype>(reason->size(), kMaxReasonLength);
        // Never cut a character in half.
        if (length < reason->size() && length > 0 && reason->at(length - 1).isHighSurrogate())
            --length;
        record.insert(QStringLiteral("exception_reason"), reason->left(length));
    }
    // A negative length would make mid return all the lines, so it is raised to 0, which leaves
    // the frames entry out.
    const QStringList kept = symbols.mid(0, std::max(maxLines, 0));
    if (!kept.isEmpty())
        record.insert(QStringLiteral("exception_frames"), kept.join(u'\n'));
    return record;
}

// Prefers the first attributed stack, then the first stack that has root frames, and reports a
// failure when neither yields a frame.
CrashReportFormatter::StackParse CrashReportFormatter::parseStack(const QByteArray& treeJson, int maxFrames)
{
    const qint64 bytes = treeJson.size();
    const auto stacks = callStacks(treeJson);
    // Nothing could be counted here, so the size alone describes the tree.
    if (!stacks)
        return ParseFailure { bytes, 0, 0 };

    std::optional<QJsonObject> chosen;
    bool attributed = false;
    std::optional<QJsonObject> firstAttributed;
    // The search ends at the first attributed stack even if it has no frames; a later attributed
    // one can then be chosen only by the fallback, which leaves `attributed` false.
    for (const QJsonObject& stack : *stacks) {
        if (isAttributed(stack)) {
            firstAttributed = stack;
            break;
        }
    }
    if (firstAttributed && !rootFrames(*firstAttributed).isEmpty()) {
        chosen = firstAttributed;
        attributed = true;
    } else {
        for (const QJsonObject& stack : *stacks) {
            if (!rootFrames(stack).isEmpty()) {
                chosen = stack;
                break;
            }
        }
    }
    // The counts tell the failures apart: `{"callStacks":[]}` gives 17 bytes, 0 stacks and 0
    // roots, while `{"callStacks":[{}]}` gives 19, 1 and 0.
    if (!chosen) {
        const std::optional<QJsonObject> examined
            = firstAttributed ? firstAttributed : (stacks->isEmpty() ? std::nullopt : std::optional(stacks->first()));
        return ParseFailure { bytes, stacks->size(), examined ? rootFrames(*examined).size() : 0 };
    }

    FlattenedStack flat;
    flat.attributed = attributed;
    QSet<QString> seenUuids;
    // first() needs a non-empty list; both ways of choosing a stack have checked that.
    std::optional<QJsonObject> frame = rootFrames(*chosen).first();
    // The walk starts at the outermost frame, so a deeper tree loses its innermost frames at the
    // limit. FatalSignalRecorder writes at most kMaxFrames frames, so its trees fit the default.
    while (frame && flat.frames.size() < maxFrames) {
        flat.frames.append(frameLine(*frame));
        const QJsonValue uuid = frame->value(kBinaryUuid);
        // The first frame seen with a UUID decides the binary name listed for it; frames without a
        // UUID add no entry.
        if (uuid.isString() && !seenUuids.contains(uuid.toString())) {
            seenUuids.insert(uuid.toString());
            flat.binaries.append(binaryName(*frame) + u'=' + uuid.toString());
        }
        frame = firstSubFrame(*frame);
    }
    return flat;
}

std::optional<CrashReportFormatter::FlattenedStack> CrashReportFormatter::flattenStack(
    const QByteArray& treeJson, int maxFrames)
{
    // Same choice and walk as `parseStack`, but the counts of a failure are dropped.
    StackParse parse = parseStack(treeJson, maxFrames);
    if (auto* flat = std::get_if<FlattenedStack>(&parse))
        return std::move(*flat);
    return std::nullopt;
}

// Unlike `parseStack`, an attributed stack without root frames gives nothing here; no other stack
// is tried.
std::optional<QString> CrashReportFormatter::leafFrame(const QByteArray& treeJson)
{
    const auto stacks = callStacks(treeJson);
    if (!stacks || stacks->isEmpty())
        return std::nullopt;
    QJsonObject stack = stacks->first();
    for (const QJsonObject& candidate : *stacks) {
        if (isAttributed(candidate)) {
            stack = candidate;
            break;
        }
    }
    const QList<QJsonObject> roots = rootFrames(stack);
    if (roots.isEmpty())
        return std::nullopt;
    QJsonObject frame = roots.first();
    // Bounds the descent: in a deeper tree the frame reached after 512 steps is taken as the
    // innermost.
    for (int step = 0; step < 512; ++step) {
        const auto next = firstSubFrame(frame);
        if (!next)
            break;
        frame = *next;
    }
    // Without an offset the bare name is returned, where `frameLine` would append " +?".
    if (!offsetText(frame))
        return binaryName(frame);
    return frameLine(frame);
}

// Values that are absent get no key at all, so a reader of the metadata can tell "not known" from
// zero.
CrashReportFormatter::Formatted CrashReportFormatter::format(const Diagnostic& d)
{
    Formatted out;
    auto& meta = out.metadata;
    const QString kind = toRaw(d.kind);
    meta.insert(QStringLiteral("crash_kind"), kind);
    if (d.exceptionType)
        meta.insert(QStringLiteral("crash_exception_type"), QString::number(*d.exceptionType));
    if (d.exceptionCode)
        meta.insert(QStringLiteral("crash_exception_code"), QString::number(*d.exceptionCode));
    if (d.signal)
        meta.insert(QStringLiteral("crash_signal"), QString::number(*d.signal));
    // An empty reason counts as absent, here and in the choice of the site below.
    if (d.terminationReason && !d.terminationReason->isEmpty())
        meta.insert(QStringLiteral("crash_termination"), *d.terminationReason);
    if (d.hangSeconds)
        meta.insert(QStringLiteral("crash_hang_seconds"), oneDecimal(*d.hangSeconds));
    if (d.cpuSeconds)
        meta.insert(QStringLiteral("crash_cpu_seconds"), oneDecimal(*d.cpuSeconds));
    if (d.appBuild)
        meta.insert(QStringLiteral("crash_app_build"), *d.appBuild);
    if (d.osVersion)
        meta.insert(QStringLiteral("crash_os_version"), *d.osVersion);
    if (d.deviceType)
        meta.insert(QStringLiteral("crash_device_type"), *d.deviceType);

    std::optional<QString> site;
    if (d.treeJson) {
        const StackParse parse = parseStack(*d.treeJson, kMaxFrames);
        // An unreadable tree still leaves its three measures in the record, and the site then
        // comes from the fallbacks below.
        if (const auto* failure = std::get_if<ParseFailure>(&parse)) {
            meta.insert(QStringLiteral("crash_tree_bytes"), QString::number(failure->treeBytes));
            meta.insert(QStringLiteral("crash_tree_stacks"), QString::number(failure->callStacks));
            meta.insert(QStringLiteral("crash_tree_roots"), QString::number(failure->rootFrames));
        } else {
            const auto& flat = std::get<FlattenedStack>(parse);
            meta.insert(QStringLiteral("crash_frames"), flat.frames.join(u'\n'));
            meta.insert(QStringLiteral("crash_binaries"), flat.binaries.join(u'\n'));
            meta.insert(QStringLiteral("crash_stack_attributed"), boolText(flat.attributed));
            if (!flat.frames.isEmpty()) {
                // Frames run from the outermost to the innermost, so the first is where the thread
                // began and the last is where it stopped; the last one names the site.
                meta.insert(QStringLiteral("crash_site_first"), flat.frames.first());
                meta.insert(QStringLiteral("crash_site"), flat.frames.last());
                site = flat.frames.last();
            }
        }
    }
    // Falls back from the innermost frame to the termination reason, then to the exception type. A
    // crash with only exception type 1 is summed up as "MetricKit crash: exceptionType 1".
    if (!site) {
        if (d.terminationReason && !d.terminationReason->isEmpty())
            site = *d.terminationReason;
        else if (d.exceptionType)
            site = QStringLiteral("exceptionType ") + QString::number(*d.exceptionType);
        else
            site = QStringLiteral("unknown");
    }
    out.summary = QStringLiteral("MetricKit ") + kind + QStringLiteral(": ") + *site;
    return out;
}

} // namespace corvane
