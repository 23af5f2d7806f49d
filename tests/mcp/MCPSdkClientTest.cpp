// corvane-mcp as an assistant's MCP client meets it: the public client library
// (the Python SDK, in a virtual environment scripts/test.sh makes) starts the
// real executable over a real store and drives a session through its own stdio
// transport.
#include "McpProcess.h"

#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

using corvane::test::McpHome;

namespace {

const QString kClientFolder = QStringLiteral(CORVANE_TEST_MCP_SDK_CLIENT);

QString toolText(const QJsonValue& call)
{
    return call[QStringLiteral("content")][0][QStringLiteral("text")].toString();
}

TEST(MCPSdkClient, SessionCreatesAndFindsANote)
{
    const QString python = kClientFolder + QStringLiteral("/venv/bin/python");
    if (!QFileInfo::exists(kClientFolder + QStringLiteral("/venv/.installed-requirements"))) {
        // A local build may not have run scripts/test.sh; CI must run the session or fail.
        if (qEnvironmentVariable("CI") == QLatin1String("true"))
            FAIL() << "CI=true, but the MCP client library (installed by scripts/test.sh) is missing";
        GTEST_SKIP() << "the MCP client library is not installed: scripts/test.sh installs it into "
                     << kClientFolder.toStdString();
    }

    McpHome home;
    home.createStore();
    const QByteArray calls = R"([
        {"name": "create_folder", "arguments": {"name": "Ideas"}},
        {"name": "create_note", "arguments": {"title": "Standup", "content": "Ship the **release** on Friday — «ünïcode»", "tags": ["work"]}},
        {"name": "search_notes", "arguments": {"query": "release"}},
        {"name": "get_note", "arguments": {"id": "not-a-uuid"}}
    ])";

    QProcess client;
    client.setProcessEnvironment(home.environment());
    client.setWorkingDirectory(kClientFolder);
    client.start(python,
        { kClientFolder + QStringLiteral("/session.py"), corvane::test::mcpExecutable(), QString::fromUtf8(calls) });
    ASSERT_TRUE(client.waitForFinished(60000));
    const QByteArray err = client.readAllStandardError();
    ASSERT_EQ(client.exitCode(), 0) << err.constData();

    const QJsonObject session = QJsonDocument::fromJson(client.readAllStandardOutput()).object();
    EXPECT_EQ(session[QStringLiteral("server")][QStringLiteral("name")].toString(), QStringLiteral("corvane"));
    EXPECT_TRUE(session[QStringLiteral("capabilities")].toObject().contains(QStringLiteral("tools")));

    QStringList names;
    for (const QJsonValue& tool : session[QStringLiteral("tools")].toArray()) {
        names.append(tool[QStringLiteral("name")].toString());
        EXPECT_EQ(tool[QStringLiteral("inputSchema")][QStringLiteral("type")].toString(), QStringLiteral("object"));
    }
    EXPECT_EQ(names.size(), 12);
    for (const char* expected :
        { "search_notes", "get_note", "create_note", "update_note", "add_tags", "toggle_favorite" })
        EXPECT_TRUE(names.contains(QLatin1String(expected))) << expected;

    const QJsonArray results = session[QStringLiteral("calls")].toArray();
    ASSERT_EQ(results.size(), 4);
    for (int i = 0; i < 3; ++i)
        EXPECT_FALSE(results[i][QStringLiteral("isError")].toBool()) << i << toolText(results[i]).toStdString();
    EXPECT_TRUE(toolText(results[2]).contains(QStringLiteral("Standup"))) << toolText(results[2]).toStdString();
    // A bad argument is the tool's own error result, not a broken session.
    EXPECT_TRUE(results[3][QStringLiteral("isError")].toBool());
}

} // namespace
