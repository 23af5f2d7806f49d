/*
 * Builds a sink whose functions forward to the shared remote logger, which they look up at each
 * call rather than when the sink is made.
 */
#include "app/entry/RemoteLogSink.h"

namespace corvane {

RemoteLogSink RemoteLogSink::shared()
{
    RemoteLogSink sink;
    sink.log = [](const QString& message, RemoteLogger::Level level, RemoteLogger::Category category,
                   const RemoteLogger::Metadata& metadata) {
        RemoteLogger::shared().log(message, level, category, metadata);
    };
    sink.flushBlocking = [](double timeoutSeconds) { RemoteLogger::shared().flushBlocking(timeoutSeconds); };
    return sink;
}

} // namespace corvane
