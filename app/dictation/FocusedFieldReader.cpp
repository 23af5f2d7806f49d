#include "app/dictation/FocusedFieldReader.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QTextBoundaryFinder>

#include <algorithm>
#include <array>
#include <cmath>

namespace corvane {

namespace {

// Calls without a time-out of their own still must not wait on a hung
// application for ever.
constexpr int unboundedReadMs = 500;
// A second look at the focused field when the first got no answer in time:
// long enough for a busy GTK application (on a loaded desktop GTK 3 took
// over 300 ms, and its password field, taken for no field, got a paste).
// Only a target that answers late waits this long.
constexpr int slowRecheckMs = 1000;

int timeoutMs(double seconds) { return std::max(1, int(std::ceil(seconds * 1000.0))); }

// Which placeholder rule, if any, says `value` (not empty) is only a
// placeholder. The attributes are compared as shown, then trimmed.
QString placeholderRule(const QString& value, const AccessibilityAttributes& attributes)
{
    const QString trimmedValue = value.trimmed();
    for (const auto& candidate :
        { attributes.placeholderValue, attributes.description, attributes.title, attributes.help }) {
        if (!candidate || candidate->isEmpty())
            continue;
        if (*candidate == value)
            return QStringLiteral("ax_placeholder_like_attr");
        const QString trimmed = candidate->trimmed();
        if (!trimmed.isEmpty() && trimmed == trimmedValue)
            return QStringLiteral("ax_placeholder_like_attr");
    }
    if (attributes.numberOfCharacters && *attributes.numberOfCharacters == 0)
        return QStringLiteral("zero_ax_character_count");
    if (FocusedFieldReader::isSlashCommandPlaceholder(value))
        return QStringLiteral("known_placeholder_value");
    return {};
}

InsertionField fieldFrom(const FocusedAccessible& focused)
{
    const AccessibilityAttributes& a = focused.attributes;
    InsertionField field;
    field.element = focused.element;
    field.pid = focused.pid;
    field.role = a.role;
    field.subrole = a.subrole;
    field.value = a.value;
    if (a.selection && a.selection->location >= 0 && a.selection->length >= 0)
        field.selection = a.selection;
    if (a.value && !a.value->isEmpty() && !placeholderRule(*a.value, a).isEmpty()) {
        field.placeholderOnly = true;
        field.value = QString();
    }
    field.enabled = a.enabled;
    field.protectedContent = a.protectedContent;
    return field;
}

bool isPasswordField(const InsertionField& field)
{
    return field.protectedContent || field.subrole == QStringLiteral("AXSecureTextField")
        || (field.enabled && !*field.enabled);
}

} // namespace

FocusedFieldReader::FocusedFieldReader(Accessibility& accessibility, ApplicationWorkspace& workspace)
    : m_accessibility(accessibility)
    , m_workspace(workspace)
{
}

QCoro::Task<std::optional<InsertionField>> FocusedFieldReader::readInsertionField(double timeoutSeconds)
{
    const std::optional<RunningApplication> front = m_workspace.frontmostApplication();
    if (!front)
        co_return std::nullopt;
    auto read = m_accessibility.focusedElement(front->pid, timeoutMs(timeoutSeconds));
    const std::optional<FocusedAccessible> focused = co_await read;
    if (!focused || focused->element.isNull() || focused->pid != front->pid)
        co_return std::nullopt;
    std::optional<InsertionField> field = fieldFrom(*focused);
    co_return field;
}

QCoro::Task<std::optional<InsertionField>> FocusedFieldReader::readInsertionFieldOrWait(
    double timeoutSeconds, int patienceMs)
{
    auto read = readInsertionField(timeoutSeconds);
    std::optional<InsertionField> field = co_await read;
    if (field)
        co_return field;
    // No answer in a few tens of milliseconds says nothing about the field:
    // its process answers over the accessibility bus, after any read still
    // queued, and on a busy desktop it often takes longer. Taken as "no
    // field", a password field got the paste and a field read a moment
    // earlier counted as changed, its text dropped.
    QElapsedTimer waited;
    waited.start();
    for (;;) {
        const std::optional<RunningApplication> front = m_workspace.frontmostApplication();
        if (!front)
            co_return std::nullopt;
        QElapsedTimer asked;
        asked.start();
        auto again = readInsertionField(double(slowRecheckMs) / 1000.0);
        field = co_await again;
        // A quick "nothing" is an answer: no field there. A read that ran
        // out of time is one more sign of a busy application.
        if (field || asked.elapsed() < slowRecheckMs - 50 || waited.elapsed() >= patienceMs)
            co_return field;
    }
}

QCoro::Task<bool> FocusedFieldReader::insertionTargetMatches(InsertionField field, qint64 pid, bool strict)
{
    auto check = insertionTargetCheck(std::move(field), pid, strict);
    const std::optional<bool> answer = co_await check;
    co_return answer.value_or(false);
}

QCoro::Task<std::optional<bool>> FocusedFieldReader::insertionTargetCheck(InsertionField field, qint64 pid, bool strict)
{
    const std::optional<RunningApplication> front = m_workspace.frontmostApplication();
    if (!front || front->pid != pid)
        co_return false;
    if (field.element.isNull())
        co_return true;
    auto read = readInsertionFieldOrWait(0.03);
    std::optional<InsertionField> now = co_await read;
    // A read whose time ran out partway comes back without the text or the
    // caret it had no time for: that is no sign of a change (taken as one,
    // a slow desktop dropped the dictation). It is read once more, with time.
    const auto cutShort = [&](const InsertionField& seen) {
        return (field.value && !seen.value) || (strict && field.selection && !seen.selection);
    };
    if (now && now->pid == pid && cutShort(*now)) {
        auto again = readInsertionField(double(slowRecheckMs) / 1000.0);
        if (std::optional<InsertionField> second = co_await again)
            now = std::move(second);
    }
    if (!now) {
        const std::optional<RunningApplication> still = m_workspace.frontmostApplication();
        if (still && still->pid == pid)
            co_return std::nullopt;
        co_return false;
    }
    if (now->pid != pid)
        co_return false;
    if (!(now->element == field.element) || isPasswordField(*now))
        co_return false;
    if (field.value && now->value != field.value)
        co_return false;
    if (!strict || !field.selection)
        co_return true;
    co_return now->selection == field.selection;
}

QCoro::Task<bool> FocusedFieldReader::isInsideWebArea(AccessibilityElement element)
{
    auto ask = m_accessibility.isInsideWebArea(std::move(element), unboundedReadMs);
    co_return co_await ask;
}

QCoro::Task<std::optional<FocusedTextElement>> FocusedFieldReader::focusedTextElement()
{
    const std::optional<RunningApplication> front = m_workspace.frontmostApplication();
    if (!front)
        co_return std::nullopt;
    auto read = m_accessibility.focusedElement(front->pid, unboundedReadMs);
    const std::optional<FocusedAccessible> focused = co_await read;
    if (!focused || focused->element.isNull() || !focused->attributes.role)
        co_return std::nullopt;
    static const QStringList textRoles { QStringLiteral("AXTextField"), QStringLiteral("AXTextArea"),
        QStringLiteral("AXComboBox") };
    if (!textRoles.contains(*focused->attributes.role))
        co_return std::nullopt;
    const bool secure
        = focused->attributes.protectedContent || focused->attributes.subrole == QStringLiteral("AXSecureTextField");
    co_return FocusedTextElement { focused->element, *focused->attributes.role, secure };
}

QCoro::Task<AccessibilityTextValue> FocusedFieldReader::readTextValue(AccessibilityElement element)
{
    auto read = m_accessibility.attributes(std::move(element), unboundedReadMs);
    const std::optional<AccessibilityAttributes> attributes = co_await read;
    if (!attributes || !attributes->value || attributes->value->isEmpty())
        co_return AccessibilityTextValue { QString(), false, QStringLiteral("empty_value"), 0, std::nullopt };
    const QString& value = *attributes->value;
    const qint64 length = characterCount(value);
    const QString rule = placeholderRule(value, *attributes);
    if (rule == QStringLiteral("ax_placeholder_like_attr"))
        co_return AccessibilityTextValue { QString(), true, rule, length, std::nullopt };
    if (rule.isEmpty())
        co_return AccessibilityTextValue { value, false, QStringLiteral("none"), length,
            attributes->numberOfCharacters };
    co_return AccessibilityTextValue { QString(), true, rule, length, attributes->numberOfCharacters };
}

bool FocusedFieldReader::frontmostAppIsWebBacked()
{
    const std::optional<RunningApplication> front = m_workspace.frontmostApplication();
    return front && isWebBacked(*front);
}

bool FocusedFieldReader::isSlashCommandPlaceholder(const QString& value)
{
    QString s = value.trimmed();
    qsizetype begin = 0;
    qsizetype end = s.size();
    const auto trimmable = [](QChar c) { return c == u'.' || c == QChar(0x2026); };
    while (begin < end && trimmable(s[begin]))
        ++begin;
    while (end > begin && trimmable(s[end - 1]))
        --end;
    return s.mid(begin, end - begin).toLower() == QStringLiteral("type / for commands");
}

bool FocusedFieldReader::isKnownBrowser(const std::optional<QString>& bundleIdentifier)
{
    if (!bundleIdentifier)
        return false;
    static const std::array<QString, 6> prefixes { QStringLiteral("firefox"), QStringLiteral("chromium"),
        QStringLiteral("google-chrome"), QStringLiteral("microsoft-edge"), QStringLiteral("brave"),
        QStringLiteral("opera") };
    const QString id = bundleIdentifier->toLower();
    return std::any_of(prefixes.begin(), prefixes.end(), [&](const QString& p) { return id.startsWith(p); });
}

bool FocusedFieldReader::isWebBacked(const RunningApplication& application)
{
    if (isKnownBrowser(application.bundleIdentifier))
        return true;
    if (application.executablePath.isEmpty())
        return false;
    const QDir folder = QFileInfo(application.executablePath).absoluteDir();
    for (const char* marker : { "resources/app.asar", "libcef.so", "chrome_100_percent.pak" }) {
        if (QFileInfo::exists(folder.filePath(QString::fromLatin1(marker))))
            return true;
    }
    // A shared program folder holds every installed program: a chromium
    // beside a text editor says nothing about the editor.
    static const QStringList sharedFolders { QStringLiteral("/usr/bin"), QStringLiteral("/bin"),
        QStringLiteral("/usr/local/bin"), QStringLiteral("/usr/sbin"), QStringLiteral("/sbin"),
        QStringLiteral("/usr/games") };
    if (!folder.exists() || sharedFolders.contains(folder.canonicalPath()))
        return false;
    const QStringList entries = folder.entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System);
    return std::any_of(entries.begin(), entries.end(), [](const QString& name) {
        return name.contains(QStringLiteral("electron"), Qt::CaseInsensitive)
            || name.contains(QStringLiteral("chromium"), Qt::CaseInsensitive);
    });
}

qint64 FocusedFieldReader::characterCount(const QString& text)
{
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qint64 count = 0;
    while (finder.toNextBoundary() >= 0)
        ++count;
    return count;
}

} // namespace corvane
