#include "app/look/IconRegistry.h"
#include "app/models/NavigationItem.h"
#include "app/runmode/ScreenshotMode.h"
#include "app/settings/SettingsEnums.h"
#include "app/ui/note/TagViews.h"
#include "core/model/MeetingOrganization.h"
#include "core/model/NoteEnums.h"
#include "core/model/NoteFolder.h"
#include "core/transcription-types/TranscriptionProviderType.h"
#include "platform/persistence/ModelContainer.h"
#include "platform/persistence/ModelContext.h"

#include <QDirIterator>
#include <QFile>
#include <QRegularExpression>
#include <QSvgRenderer>
#include <QTextStream>

#include <gtest/gtest.h>

#include <map>
#include <set>

#ifndef CORVANE_SOURCE_DIR
#error "CORVANE_SOURCE_DIR names the source tree the scan reads"
#endif

namespace corvane {
namespace {

// Where a symbol name was found, for the failure message.
using Uses = std::map<QString, QStringList>;

QString describe(const Uses& missing)
{
    QStringList lines;
    for (const auto& [name, where] : missing)
        lines << name + QStringLiteral("  (") + where.mid(0, 3).join(QStringLiteral(", ")) + QLatin1Char(')');
    return lines.join(QLatin1Char('\n'));
}

// The symbol names the code passes around as string literals. A symbol is
// lower-case words joined by dots ("mic.fill", "person.2"); a literal counts
// as one when
//  - its line speaks of a symbol or an icon ("symbol", "Icon", "systemName"),
//  - it is returned by a function whose name does ("QString icon(...)"),
//  - it continues the argument list of an icon registry call, or
//  - it has several parts that are all words of known symbols, or ends in a
//    part that only symbols end in ("fill", "circle", "2", ...).
// Lines that name or look up a widget (setObjectName, findChild) are
// skipped: their dotted names are object names.
Uses symbolLiterals()
{
    static const QRegularExpression literal(QStringLiteral(R"re("([a-z][a-z0-9]*(?:\.[a-z0-9]+)*)")re"));
    static const QRegularExpression context(QStringLiteral("symbol|Symbol|icon|Icon|systemName"));
    static const QRegularExpression header(QStringLiteral(R"(^[A-Za-z].*\()"));
    static const QSet<QString> endings { QStringLiteral("fill"), QStringLiteral("circle"), QStringLiteral("slash"),
        QStringLiteral("square"), QStringLiteral("rectangle"), QStringLiteral("plus"), QStringLiteral("minus"),
        QStringLiteral("2"), QStringLiteral("3"), QStringLiteral("clockwise"), QStringLiteral("counterclockwise") };
    // Caught by the context rule, yet keys, ids or sources, not symbols.
    static const QSet<QString> notSymbols { QStringLiteral("icon"), QStringLiteral("id"), QStringLiteral("title"),
        QStringLiteral("manual"), QStringLiteral("notification"), QStringLiteral("search"),
        QStringLiteral("sidebar.cloud"),
        // A speech model's tensor name.
        QStringLiteral("mlp.2"),
        // Qt's command-line option for the window's icon.
        QStringLiteral("qwindowicon") };
    // The words of the symbols the registry knows.
    QSet<QString> words;
    for (const QString& name : IconRegistry::symbolNames())
        for (const QString& part : name.split(QLatin1Char('.')))
            words.insert(part);

    Uses found;
    const QString root = QStringLiteral(CORVANE_SOURCE_DIR);
    for (const QString& folder : { QStringLiteral("app"), QStringLiteral("core") }) {
        QDirIterator files(root + QLatin1Char('/') + folder, { QStringLiteral("*.cpp"), QStringLiteral("*.h") },
            QDir::Files, QDirIterator::Subdirectories);
        while (files.hasNext()) {
            const QString path = files.next();
            if (path.endsWith(QLatin1String("/IconRegistry.cpp")))
                continue;
            QFile file(path);
            if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
                continue;
            QTextStream in(&file);
            QString function;
            QString previous;
            int number = 0;
            while (!in.atEnd()) {
                const QString line = in.readLine();
                ++number;
                const QString trimmed = line.trimmed();
                if (header.match(line).hasMatch() && !line.startsWith(QLatin1String("return")))
                    function = line;
                const bool named = context.match(line).hasMatch()
                    || (trimmed.startsWith(QLatin1String("return")) && context.match(function).hasMatch())
                    || (previous.contains(QLatin1String("IconRegistry::"))
                        && (previous.trimmed().endsWith(QLatin1Char('('))
                            || previous.trimmed().endsWith(QLatin1Char(','))));
                previous = line;
                if (line.contains(QLatin1String("setObjectName")) || line.contains(QLatin1String("findChild")))
                    continue;
                for (auto it = literal.globalMatch(line); it.hasNext();) {
                    const QString name = it.next().captured(1);
                    const QStringList parts = name.split(QLatin1Char('.'));
                    const bool shaped = parts.size() > 1
                        && (endings.contains(parts.last())
                            || std::all_of(
                                parts.begin(), parts.end(), [&](const QString& p) { return words.contains(p); }));
                    if ((named || shaped) && !notSymbols.contains(name))
                        found[name] << path.mid(root.size() + 1) + QLatin1Char(':') + QString::number(number);
                }
            }
        }
    }
    return found;
}

TEST(IconNames, EverySymbolTheCodeNamesHasAnIcon)
{
    const Uses used = symbolLiterals();
    // The scan must find the symbols it is known to pass, or it proves nothing.
    for (const char* known : { "waveform", "mic.fill", "folder.fill", "square.and.arrow.up", "sparkles",
             "calendar.badge.plus", "arrow.counterclockwise", "cube.fill" })
        EXPECT_TRUE(used.count(QString::fromLatin1(known))) << known;
    EXPECT_GT(used.size(), 150u);
    Uses missing;
    for (const auto& [name, where] : used)
        if (!IconRegistry::contains(name))
            missing[name] = where;
    EXPECT_TRUE(missing.empty()) << "symbols without an icon:\n" << describe(missing).toStdString();
}

// Symbols that come from data rather than from a literal at the call: every
// value of the enumerations that carry one, the preset tags and folders, the
// tag sheet's palette and the demo store's folders.
TEST(IconNames, SymbolsCarriedByDataHaveIcons)
{
    Uses used;
    auto add = [&used](const QString& name, const char* source) { used[name] << QString::fromLatin1(source); };
    for (const auto& c : RawEnumTraits<NavigationItem>::values)
        add(NavigationItems::icon(c.value), "NavigationItem");
    for (const auto& c : RawEnumTraits<SettingsSection>::values)
        add(icon(c.value), "SettingsSection");
    for (const auto& c : RawEnumTraits<ChunkSource>::values)
        add(icon(c.value), "ChunkSource");
    for (const auto& c : RawEnumTraits<SyncStatus>::values)
        add(iconName(c.value), "SyncStatus");
    for (const auto& c : RawEnumTraits<TranscriptionProviderType>::values)
        add(iconName(c.value), "TranscriptionProviderType");
    for (const MeetingTag& tag : MeetingTag::presets())
        if (tag.icon)
            add(*tag.icon, "MeetingTag::presets");
    for (const MeetingFolder& folder : MeetingFolder::smartFolders())
        add(folder.icon, "MeetingFolder::smartFolders");
    for (const QString& name : CreateTagSheet::icons())
        add(name, "CreateTagSheet::icons");
    MockLocalizedData demo;
    demo.folders = { QStringLiteral("Work"), QStringLiteral("Personal"), QStringLiteral("Learning") };
    const auto container = makeScreenshotModelContainer(
        demo, { QStringLiteral("en"), QDateTime::currentDateTimeUtc(), [] { return 0.0; } });
    const auto folders = container->mainContext().fetch<NoteFolder>();
    EXPECT_EQ(folders.size(), 3u);
    for (const auto& folder : folders)
        add(folder->icon(), "demo folders");

    Uses missing;
    for (const auto& [name, where] : used)
        if (!IconRegistry::contains(name))
            missing[name] = where;
    EXPECT_TRUE(missing.empty()) << "symbols without an icon:\n" << describe(missing).toStdString();
}

// Every name the registry maps reaches a bundled SVG that draws.
TEST(IconNames, EveryMappedIconIsABundledSvg)
{
    const QStringList names = IconRegistry::symbolNames();
    ASSERT_FALSE(names.isEmpty());
    for (const QString& name : names) {
        const QString path = IconRegistry::resourcePath(name);
        ASSERT_FALSE(path.isEmpty()) << name.toStdString();
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << name.toStdString() << " -> " << path.toStdString();
        const QByteArray svg = file.readAll();
        EXPECT_TRUE(svg.contains("currentColor")) << path.toStdString() << " cannot take a colour";
        QSvgRenderer renderer(svg);
        EXPECT_TRUE(renderer.isValid()) << path.toStdString();
    }
    EXPECT_FALSE(IconRegistry::contains(QStringLiteral("no.such.symbol")));
}

} // namespace
} // namespace corvane
