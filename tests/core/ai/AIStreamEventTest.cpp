/*
 * Runs a table of single server-sent-event lines through AIStreamEvent::parse and compares each
 * result with the expected event, or with nullopt where the line must be ignored.
 */
#include "core/ai/AIStreamEvent.h"

#include <gtest/gtest.h>

namespace corvane {
namespace {

// The prefix is "data: " with its space, so the same JSON after "data:" alone gives nothing. A
// chunk needs an object holding a string "content"; a number there drops the event. An error is
// never dropped: with its message missing or not a string, as in {"error":7}, it becomes "Unknown
// error".
TEST(AIStreamEvent, ParseTable)
{
    using E = AIStreamEvent;
    const struct {
        const char* line;
        std::optional<AIStreamEvent> event;
    } cases[] = {
        { R"(data: {"type":"chunk","data":{"content":"Hi"}})", E::chunk("Hi") },
        { R"(data:{"type":"chunk","data":{"content":"Hi"}})", std::nullopt },
        { R"(data: {"type":"catchup","data":{"content":"All so far"}})", E::catchup("All so far") },
        { R"(data: {"type":"done"})", E::done() },
        { R"(data: {"type":"done","data":{"anything":1}})", E::done() },
        { R"(data: {"type":"error","data":{"error":"Model overloaded"}})", E::error("Model overloaded") },
        { R"(data: {"type":"error"})", E::error("Unknown error") },
        { R"(data: {"type":"error","data":{"error":7}})", E::error("Unknown error") },
        { R"(data: {"type":"meta","data":{"conversationId":"c1"}})", std::nullopt },
        { R"(data: {"type":"chunk","data":{"content":42}})", std::nullopt },
        { R"(data: {"type":"chunk","data":"Hi"})", std::nullopt },
        { R"(data: {"type":"chunk"})", std::nullopt },
        { R"(data: {"type":5})", std::nullopt },
        { R"(data: not json)", std::nullopt },
        { R"(data: ["chunk"])", std::nullopt },
        { "event: message", std::nullopt },
        { "id: 7", std::nullopt },
        { ": keep-alive", std::nullopt },
        { "", std::nullopt },
        { R"(data: {"type":"chunk","data":{"content":"Grüße 👋"}})", E::chunk(QStringLiteral("Grüße 👋")) },
    };
    for (const auto& c : cases)
        EXPECT_EQ(AIStreamEvent::parse(QByteArrayView(c.line)), c.event) << c.line;
}

} // namespace
} // namespace corvane
