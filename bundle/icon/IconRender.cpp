// Draws the application's icon at the hicolor theme's sizes:
//   corvane_icon_render ICON.svg OUTPUT-FOLDER NAME SIZE...
// writes OUTPUT-FOLDER/<size>x<size>/apps/NAME.png for each size.
#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QSvgRenderer>
#include <QTextStream>

int main(int argc, char** argv)
{
    QGuiApplication app(argc, argv);
    const QStringList args = QGuiApplication::arguments();
    // The program's name, the drawing, the folder, the name and at least one size make five.
    if (args.size() < 5) {
        QTextStream(stderr) << "usage: corvane_icon_render ICON.svg OUTPUT-FOLDER NAME SIZE...\n";
        return 2;
    }
    QSvgRenderer svg(args.at(1));
    if (!svg.isValid()) {
        QTextStream(stderr) << "corvane_icon_render: cannot read " << args.at(1) << "\n";
        return 1;
    }
    for (const QString& text : args.mid(4)) {
        bool ok = false;
        const int size = text.toInt(&ok);
        // Text such as "48x" fails the conversion, and zero or less cannot make an image. Sizes
        // before the bad one have already been written by then.
        if (!ok || size <= 0) {
            QTextStream(stderr) << "corvane_icon_render: not a size: " << text << "\n";
            return 2;
        }
        QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
        // A new QImage holds uninitialised memory, so it is cleared before the drawing is blended
        // over it.
        image.fill(Qt::transparent);
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        svg.render(&painter);
        // Painting has to finish before the image is saved.
        painter.end();
        // "%2" appears twice and takes one argument: folder "out" and size 48 give
        // "out/48x48/apps".
        const QString folder = QStringLiteral("%1/%2x%2/apps").arg(args.at(2)).arg(size);
        const QString file = folder + QLatin1Char('/') + args.at(3) + QStringLiteral(".png");
        // mkpath also succeeds when the folder already exists, so a second run overwrites the
        // icons.
        if (!QDir().mkpath(folder) || !image.save(file, "PNG")) {
            QTextStream(stderr) << "corvane_icon_render: cannot write " << file << "\n";
            return 1;
        }
    }
    return 0;
}
