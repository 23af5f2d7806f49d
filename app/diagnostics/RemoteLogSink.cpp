#include "app/diagnostics/RemoteLogSink.h"

namespace corvane {

RemoteLogSink RemoteLogSink::shared()
{
    RemoteLogSink sink;
    sink.log = [](const QString& message, RemoteLogger::Level level, RemoteLogger::Category category,
                   const RemoteLogger::Metadata& metadata) {
        RemoteLogger::shared().log(message, level, category, metadata);
    };
    sink.flushBlocking = [](double timeoutSeconds) { RemoteLogger::shared().flushBlocking(timeoutSeconds); };
    // log() and flush() queue on the logger's thread in call order, so a flush
    // sends every record written before it.
    sink.flushAsync = [] { return RemoteLogger::shared().flush(); };
    return sink;
}

} // namespace corvane
