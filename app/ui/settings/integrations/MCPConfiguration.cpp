/*
 * Finds, writes and removes the entry that starts corvane-mcp in assistants' JSON and TOML files.
 * JSON is parsed, changed as an object and written out whole, while TOML is edited line by line,
 * so tables outside the entry are never reinterpreted. Each change reads the file, builds the
 * complete new contents and only then calls writeFile, so an error while reading or building
 * leaves the file as it was. isConfigured compares the stored command with serverExecutablePath,
 * which prefers the installed program to the one in the bundle.
 */
#include "app/ui/settings/integrations/MCPConfiguration.h"

#include "app/ui/settings/integrations/MCPConfigError.h"
#include "core/json/JSONCodec.h"
#include "platform/bundle/Bundle.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <sys/stat.h>
#include <unistd.h>

#ifndef CORVANE_INSTALLED_MCP_PATH
#error "CORVANE_INSTALLED_MCP_PATH names where the install rule puts corvane-mcp"
#endif

namespace corvane {

MCPPlaces MCPPlaces::current()
{
    MCPPlaces places;
    places.home = QDir::homePath();
    const QString config = qEnvironmentVariable("XDG_CONFIG_HOME");
    // A variable set to nothing counts as unset: with home "/home/u" the result is
    // "/home/u/.config".
    places.configHome = config.isEmpty() ? places.home + QStringLiteral("/.config") : config;
    places.installedExecutable = QStringLiteral(CORVANE_INSTALLED_MCP_PATH);
    places.bundlePath = Bundle::main().path();
    return places;
}

namespace MCPConfiguration {

namespace {

// Lines as TOML editors see them: every break character ends a line, and a
// CR LF pair is one break, so a Windows file keeps its line count.
struct Lines {
    QStringList lines;
    QString lineBreak = QStringLiteral("\n");
};

// The range covers LF, vertical tab, form feed and CR; the three single values are NEL and the
// Unicode line and paragraph separators.
bool isBreak(QChar c)
{
    const char16_t u = c.unicode();
    return (u >= 0x0A && u <= 0x0D) || u == 0x85 || u == 0x2028 || u == 0x2029;
}

Lines splitLines(const QString& text)
{
    Lines out;
    // One CR LF anywhere makes CR LF the break that callers join and append with; otherwise it is
    // LF.
    if (text.contains(QLatin1String("\r\n")))
        out.lineBreak = QStringLiteral("\r\n");
    QString current;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (!isBreak(c)) {
            current += c;
            continue;
        }
        // Steps over the LF of a pair, so "a", CR, LF, "b" gives two lines and not an empty third
        // one between them.
        if (c == u'\r' && i + 1 < text.size() && text.at(i + 1) == u'\n')
            ++i;
        out.lines << current;
        current.clear();
    }
    // The last piece is kept even when empty: "a" followed by a break splits into "a" and "", and
    // joining them puts the final break back.
    out.lines << current;
    return out;
}

enum class HeaderKind { none, table, arrayOfTables };

// A table header's name, or none; "[[…]]" counts as a header of another table.
HeaderKind headerOf(const QString& trimmed, QString* name)
{
    if (!trimmed.startsWith(u'[') || !trimmed.endsWith(u']'))
        return HeaderKind::none;
    // Must come before the name is cut out, because "[[a]]" also passes the single-bracket test
    // above. The name is left unset here, so callers may read it only for HeaderKind::table.
    if (trimmed.startsWith(QLatin1String("[[")) || trimmed.endsWith(QLatin1String("]]")))
        return HeaderKind::arrayOfTables;
    *name = trimmed.mid(1, trimmed.size() - 2);
    return HeaderKind::table;
}

bool isEntryTable(const QString& name) { return name == QLatin1String(tomlTable); }
// The prefix ends in a dot, so "mcp_servers.corvane.env" belongs to the entry and
// "mcp_servers.corvane2" does not.
bool isEntryOrSubTable(const QString& name)
{
    return isEntryTable(name) || name.startsWith(QLatin1String(tomlSubTablePrefix));
}

// A key with the spaces around its dots and any quotes taken out.
QString normalisedKey(QString key)
{
    // Taking the quotes out first lets the trim reach spaces inside them too: `mcp_servers .
    // "corvane"` becomes mcp_servers.corvane.
    key.remove(u'"');
    key.remove(u'\'');
    QStringList parts = key.split(u'.');
    for (QString& part : parts)
        part = part.trimmed();
    return parts.join(u'.');
}

// Whether the server is already defined in a form a fresh table would
// duplicate: inline (`corvane = { … }` under [mcp_servers]), by dotted keys,
// or under a header spelt with spaces or quotes.
bool definedElsewhere(const QStringList& lines)
{
    QString table;
    bool inEntry = false;
    bool inArray = false;
    for (const QString& line : lines) {
        const QString trimmed = line.trimmed();
        QString name;
        switch (headerOf(trimmed, &name)) {
        case HeaderKind::table:
            table = normalisedKey(name);
            inEntry = isEntryOrSubTable(table);
            inArray = false;
            // The header names the entry only once normalised, as `[mcp_servers."corvane"]` does.
            // removingTOMLTable compares names as written and would leave such a table in place
            // beside the new one.
            if (inEntry && !isEntryOrSubTable(name))
                return true;
            continue;
        case HeaderKind::arrayOfTables:
            // Keys below belong to an element of that array, never to the
            // entry.
            inArray = true;
            inEntry = false;
            continue;
        case HeaderKind::none:
            break;
        }
        // Keys under a plainly spelt entry table are no obstacle, since upsertTOMLTable drops that
        // table before adding its own.
        if (inEntry || inArray || trimmed.isEmpty() || trimmed.startsWith(u'#'))
            continue;
        const qsizetype equals = trimmed.indexOf(u'=');
        // Passes over lines with no equals sign and lines with nothing before it.
        if (equals <= 0)
            continue;
        const QString key = normalisedKey(trimmed.left(equals));
        // Joins the key to its table to get the full path. Under [mcp_servers], `corvane = { … }`
        // gives mcp_servers.corvane; before any header, `mcp_servers.corvane.command = "x"` stays
        // as it is and matches by the prefix.
        const QString full = table.isEmpty() ? key : table + u'.' + key;
        if (isEntryOrSubTable(full))
            return true;
    }
    return false;
}

QString describe(const QString& action, const QString& path, const QString& reason)
{
    return QStringLiteral("Could not %1 “%2”: %3").arg(action, path, reason);
}

QByteArray readBytes(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw MCPFileError(describe(QStringLiteral("read"), path, file.errorString()));
    QByteArray bytes = file.readAll();
    // readAll has no failure result of its own, so the error state is checked afterwards. Without
    // this, a partial read could be edited and written back as the whole file.
    if (file.error() != QFileDevice::NoError)
        throw MCPFileError(describe(QStringLiteral("read"), path, file.errorString()));
    return bytes;
}

// The text of a UTF-8 file; bytes that are not UTF-8 make it unusable.
QString readText(const QString& path)
{
    const QByteArray bytes = readBytes(path);
    // Decoding would put replacement characters in place of bad bytes, and saving the text again
    // would make that loss permanent.
    if (!isValidUTF8(bytes))
        throw MCPConfigError::invalidConfiguration();
    return QString::fromUtf8(bytes);
}

// Replaces the file whole, so an assistant reading it sees the old or the new
// text. The file may hold other servers' secrets: its mode and owner stay, and
// a link is followed to the file it names.
void writeFile(const QString& path, const QByteArray& bytes)
{
    QString target = path;
    const QFileInfo info(path);
    // The stat, chmod and chown below must act on this same target; error texts go on naming the
    // path the caller gave.
    if (info.isSymLink())
        target = info.symLinkTarget();
    struct stat before { };
    // Taken before the save, because commit() puts a new file in place of the old one, whose mode
    // and owner are then gone.
    const bool existed = ::stat(QFile::encodeName(target).constData(), &before) == 0;
    QSaveFile file(target);
    if (!file.open(QIODevice::WriteOnly))
        throw MCPFileError(describe(QStringLiteral("write"), path, file.errorString()));
    file.write(bytes);
    // A failed write above shows up here as well, since QSaveFile then refuses to commit and
    // leaves the old file in place.
    if (!file.commit())
        throw MCPFileError(describe(QStringLiteral("write"), path, file.errorString()));
    if (existed) {
        // The mask keeps the permission bits of st_mode and drops the file type: 0100600 becomes
        // 0600. A file that did not exist before keeps the mode it was created with.
        const QByteArray name = QFile::encodeName(target);
        ::chmod(name.constData(), before.st_mode & 07777);
        struct stat after { };
        if (::stat(name.constData(), &after) == 0 && (after.st_uid != before.st_uid || after.st_gid != before.st_gid)) {
            // Only possible for the owner's own group or as root; a refusal
            // leaves the file as the user's.
            [[maybe_unused]] const int ignored = ::chown(name.constData(), before.st_uid, before.st_gid);
        }
    }
}

QByteArray serialise(const JSONObject& root)
{
    JSONWriteOptions options;
    options.indented = true;
    options.escapeSolidus = true;
    return writeJSON(JSONValue(root), options);
}

// Returns a copy, so a caller that changes it must put it back into the root. A missing member, or
// one that is not an object, gives an empty object.
JSONObject serversOf(const JSONObject& root)
{
    const auto it = root.find(QString::fromLatin1(serversKey));
    if (it != root.end() && it->second.isObject())
        return it->second.toObject();
    return {};
}

// Called after a read or parse has failed, to tell a file that is there but unusable from one that
// is not there.
RemovalOutcome unusable(const QString& path)
{
    return QFileInfo::exists(path) ? RemovalOutcome::unreadable : RemovalOutcome::absent;
}

} // namespace

// MCPClient compares by id alone, so the ids here must stay distinct.
QList<MCPClient> clients(const MCPPlaces& places)
{
    return {
        { QStringLiteral("claude-desktop"), QStringLiteral("Claude Desktop"), QStringLiteral("brain"),
            places.configHome + QStringLiteral("/Claude/claude_desktop_config.json"), MCPConfigFormat::jsonMCPServers },
        { QStringLiteral("cursor"), QStringLiteral("Cursor"), QStringLiteral("cursorarrow.rays"),
            places.home + QStringLiteral("/.cursor/mcp.json"), MCPConfigFormat::jsonMCPServers },
        { QStringLiteral("codex"), QStringLiteral("Codex"), QStringLiteral("chevron.left.forwardslash.chevron.right"),
            places.home + QStringLiteral("/.codex/config.toml"), MCPConfigFormat::codexTOML },
    };
}

// Built on the first call and kept for the rest of the run, so the returned reference stays valid.
const QList<ManualMCPClient>& manualClients()
{
    static const QList<ManualMCPClient> list {
        { QStringLiteral("claude-code"), QStringLiteral("Claude Code"), QStringLiteral("terminal"),
            QStringLiteral(".mcp.json"), &manualSnippet },
        { QStringLiteral("gemini"), QStringLiteral("Gemini CLI"), QStringLiteral("sparkles"),
            QStringLiteral("~/.gemini/settings.json"), &manualSnippet },
    };
    return list;
}

bool isRunnable(const QString& path)
{
    const QFileInfo info(path);
    // A folder can pass the X_OK test too, hence the isFile check.
    return info.isFile() && ::access(QFile::encodeName(path).constData(), X_OK) == 0;
}

QString serverExecutablePath(const MCPPlaces& places)
{
    if (!places.installedExecutable.isEmpty() && isRunnable(places.installedExecutable))
        return places.installedExecutable;
    // Returned untested, so a caller that needs a program it can start has to ask isRunnable as
    // well, as isConfigured does.
    return places.bundlePath + QLatin1String(bundleExecutable);
}

QString manualSnippet(const QString& executablePath)
{
    // Written as a JSON string, so a quote or backslash in the path still
    // pastes as valid JSON.
    const QString quoted = QString::fromUtf8(writeJSON(JSONValue(executablePath)));
    // The quoted path brings its own quotation marks, so none are added around it: /opt/a"b gives
    // the line "command": "/opt/a\"b",
    return QStringList {
        QStringLiteral("{"),
        QStringLiteral("  \"mcpServers\": {"),
        QStringLiteral("    \"corvane\": {"),
        QStringLiteral("      \"command\": ") + quoted + u',',
        QStringLiteral("      \"args\": []"),
        QStringLiteral("    }"),
        QStringLiteral("  }"),
        QStringLiteral("}"),
    }
        .join(u'\n');
}

std::optional<JSONObject> readJSONConfig(const QString& path)
{
    // A missing file is told apart from an empty one: isConfigured can answer at once, and
    // configure starts from an empty object.
    if (!QFileInfo::exists(path))
        return std::nullopt;
    const QByteArray bytes = readBytes(path);
    if (bytes.isEmpty())
        return JSONObject {};
    const std::optional<JSONValue> root = parseJSON(bytes);
    // This throw keeps configure from replacing contents it could not understand.
    if (!root || !root->isObject())
        throw MCPConfigError::invalidConfiguration();
    return root->toObject();
}

std::optional<QString> tomlStringValue(const QString& key, const QString& trimmedLine)
{
    const QString lead = key + QStringLiteral(" = ");
    if (!trimmedLine.startsWith(lead))
        return std::nullopt;
    const QString rest = trimmedLine.mid(lead.size()).trimmed();
    if (!rest.startsWith(u'"') || !rest.endsWith(u'"'))
        return std::nullopt;
    // A lone quotation mark passes both tests above, as opening and closing mark at once, and
    // counts as an empty value.
    QString value = rest.size() == 1 ? QString() : rest.mid(1, rest.size() - 2);
    value.replace(QLatin1String("\\\""), QLatin1String("\""));
    value.replace(QLatin1String("\\\\"), QLatin1String("\\"));
    return value;
}

std::optional<QString> tomlCommand(const QString& text)
{
    bool inside = false;
    for (const QString& line : splitLines(text).lines) {
        const QString trimmed = line.trimmed();
        QString name;
        switch (headerOf(trimmed, &name)) {
        case HeaderKind::table:
            // Only the entry's own table counts, so a command key under [mcp_servers.corvane.env]
            // is not taken for the server's.
            inside = isEntryTable(name);
            continue;
        case HeaderKind::arrayOfTables:
            inside = false;
            continue;
        case HeaderKind::none:
            break;
        }
        if (inside) {
            // A line that does not have the expected form yields nothing, and the search goes on
            // with the next one.
            if (auto command = tomlStringValue(QStringLiteral("command"), trimmed))
                return command;
        }
    }
    return std::nullopt;
}

QString removingTOMLTable(const QString& text)
{
    const Lines split = splitLines(text);
    QStringList kept;
    bool dropping = false;
    for (const QString& line : split.lines) {
        QString name;
        switch (headerOf(line.trimmed(), &name)) {
        case HeaderKind::table:
            // Holds until the next header, so keys, comments and blank lines under the entry go
            // with it. From the lines [a], x = 1, [mcp_servers.corvane], args = [], [b], what
            // remains is [a], x = 1, [b].
            dropping = isEntryOrSubTable(name);
            break;
        case HeaderKind::arrayOfTables:
            dropping = false;
            break;
        case HeaderKind::none:
            if (dropping)
                continue;
            break;
        }
        // Header lines arrive here with the flag already set for their own table, so the entry's
        // header is dropped and the header that ends it is kept.
        if (!dropping)
            kept << line;
    }
    return kept.join(split.lineBreak);
}

QString upsertTOMLTable(const QString& text, const QString& executablePath)
{
    const Lines split = splitLines(text);
    // Looks at the text before the old table is taken out, and throws before there is anything to
    // write.
    if (definedElsewhere(split.lines))
        throw MCPConfigError::invalidConfiguration();
    const QString base = removingTOMLTable(text).trimmed();
    QString escaped = executablePath;
    // Backslashes go first; in the other order, the backslash put before a quote would itself be
    // doubled. The path a"b becomes a\"b, and a\b becomes a\\b.
    escaped.replace(QLatin1String("\\"), QLatin1String("\\\\"));
    escaped.replace(QLatin1String("\""), QLatin1String("\\\""));
    const QString& br = split.lineBreak;
    const QString table = QLatin1String(tomlHeader) + br + QStringLiteral("command = \"") + escaped + u'"' + br
        + QStringLiteral("args = []");
    // One blank line parts the table from earlier text. As the base was trimmed, turning the
    // switch on again does not pile up blank lines.
    return (base.isEmpty() ? table : base + br + br + table) + br;
}

bool isConfigured(const MCPClient& client, const MCPPlaces& places)
{
    std::optional<QString> command;
    try {
        if (client.configFormat == MCPConfigFormat::codexTOML) {
            if (!QFileInfo::exists(client.configPath))
                return false;
            command = tomlCommand(readText(client.configPath));
        } else {
            const std::optional<JSONObject> root = readJSONConfig(client.configPath);
            if (!root)
                return false;
            const JSONObject servers = serversOf(*root);
            const auto entry = servers.find(QString::fromLatin1(serverName));
            if (entry == servers.end() || !entry->second.isObject())
                return false;
            const JSONObject& members = entry->second.toObject();
            const auto found = members.find(QStringLiteral("command"));
            if (found == members.end() || !found->second.isString())
                return false;
            command = found->second.toString();
        }
    } catch (const std::exception&) {
        // Read and parse errors become a plain "not connected", so looking up one client cannot
        // stop the lookup of the others.
        return false;
    }
    // The text must match exactly: an entry naming another copy of corvane-mcp reads as off, even
    // if that copy can be started.
    return command && *command == serverExecutablePath(places) && isRunnable(*command);
}

void configure(const MCPClient& client, const QString& executablePath)
{
    const QString folder = QFileInfo(client.configPath).absolutePath();
    if (!QFileInfo::exists(folder) && !QDir().mkpath(folder))
        throw MCPFileError(describe(QStringLiteral("create the folder"), folder, QStringLiteral("permission denied")));
    if (client.configFormat == MCPConfigFormat::codexTOML) {
        // A missing file is treated as empty text, so the result is the new table alone.
        const QString text = QFileInfo::exists(client.configPath) ? readText(client.configPath) : QString();
        writeFile(client.configPath, upsertTOMLTable(text, executablePath).toUtf8());
        return;
    }
    JSONObject root = readJSONConfig(client.configPath).value_or(JSONObject {});
    JSONObject servers = serversOf(root);
    // Replaces the entry as a whole: members other than command and args do not survive, while
    // other servers stay.
    servers.insert_or_assign(QString::fromLatin1(serverName),
        JSONValue(JSONObject { { QStringLiteral("command"), JSONValue(executablePath) },
            { QStringLiteral("args"), JSONValue(JSONArray {}) } }));
    // The servers were a copy, so the change reaches the file only through this assignment.
    root.insert_or_assign(QString::fromLatin1(serversKey), JSONValue(std::move(servers)));
    writeFile(client.configPath, serialise(root));
}

RemovalOutcome removeConfiguration(const MCPClient& client)
{
    if (client.configFormat == MCPConfigFormat::codexTOML) {
        QString text;
        try {
            text = readText(client.configPath);
        } catch (const std::exception&) {
            // A failed read is answered with an outcome, whereas a failed write below still
            // throws, so callers must handle both.
            return unusable(client.configPath);
        }
        // Also written and reported as removed when the text held no such table.
        writeFile(client.configPath, removingTOMLTable(text).toUtf8());
        return RemovalOutcome::removed;
    }
    QByteArray bytes;
    try {
        bytes = readBytes(client.configPath);
    } catch (const std::exception&) {
        return unusable(client.configPath);
    }
    // Parsed directly, since readJSONConfig throws on invalid contents, and here these must become
    // an outcome.
    const std::optional<JSONValue> parsed = parseJSON(bytes);
    if (!parsed || !parsed->isObject())
        return unusable(client.configPath);
    JSONObject root = parsed->toObject();
    JSONObject servers = serversOf(root);
    servers.erase(QString::fromLatin1(serverName));
    root.insert_or_assign(QString::fromLatin1(serversKey), JSONValue(std::move(servers)));
    writeFile(client.configPath, serialise(root));
    return RemovalOutcome::removed;
}

} // namespace MCPConfiguration

} // namespace corvane
