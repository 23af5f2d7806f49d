#pragma once

#include "app/editor/EditorWebView.h"

#include <QJsonObject>
#include <QPointer>
#include <QStringList>
#include <QWidget>

#include <deque>

namespace corvane::test {

// A page without a renderer: records what is evaluated and answers when the
// test says so; posts and failures are played by the test.
class FakeEditorWebView final : public EditorWebView {
public:
    struct Call {
        QString script;
        Completion completion;
    };

    bool bundlePresent = true;
    int loads = 0;
    int stops = 0;
    std::deque<Call> calls;

    // A widget for the page, when the test gives it one.
    QPointer<QWidget> shown;

    // As a real view does, a destroyed page fails what it still owes.
    ~FakeEditorWebView() override
    {
        while (!calls.empty())
            answer(EditorEvaluation::failure(QStringLiteral("web view destroyed")));
        delete shown.data();
    }

    QWidget* widget() override { return shown.data(); }
    void focus() override
    {
        if (shown)
            shown->setFocus(Qt::OtherFocusReason);
    }

    bool loadEditorPage() override
    {
        ++loads;
        return bundlePresent;
    }
    void evaluate(const QString& expression, Completion completion) override
    {
        calls.push_back({ expression, std::move(completion) });
    }
    void stopLoading() override { ++stops; }

    // The page posts a message.
    void post(const QJsonValue& body) { deliverMessage(body); }
    void postReady() { post(QJsonObject { { "type", "ready" } }); }
    void fail(EditorPageFailure failure, const QString& description = QStringLiteral("boom"))
    {
        deliverFailure(failure, description);
    }
    // Answers the oldest evaluation.
    QString answer(const EditorEvaluation& result)
    {
        Call call = std::move(calls.front());
        calls.pop_front();
        if (call.completion)
            call.completion(result);
        return call.script;
    }
    QStringList scripts() const
    {
        QStringList out;
        for (const Call& c : calls)
            out << c.script;
        return out;
    }
};

} // namespace corvane::test
