#pragma once

#include <QApplication>

namespace corvane::bench {

// The one application object of a benchmark program, on the offscreen platform.
inline QApplication& offscreenApp()
{
    static int argc = 1;
    static char arg0[] = "bench";
    static char* argv[] = { arg0, nullptr };
    qputenv("QT_QPA_PLATFORM", "offscreen");
    static QApplication instance(argc, argv);
    return instance;
}

} // namespace corvane::bench
