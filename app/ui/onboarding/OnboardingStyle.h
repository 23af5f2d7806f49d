#pragma once

#include "app/look/Theme.h"

#include <QColor>
#include <QFont>
#include <QPixmap>
#include <QString>

class QLabel;
class QWidget;

namespace corvane {

// The colours, fonts and small pieces the onboarding cards share.
namespace onboarding_style {

QColor cyan(ColorScheme scheme);
QColor orange(ColorScheme scheme);
QColor green(ColorScheme scheme);
// The window and control backgrounds the cards are filled with.
QColor windowBackground(ColorScheme scheme);
QColor controlBackground(ColorScheme scheme);
// The system font at `pixelSize`; rounded where the platform has a rounded face.
QFont font(int pixelSize, QFont::Weight weight = QFont::Normal, bool rounded = false);
// A label showing `symbol` at `size` in `color`, in a frame `frameWidth` wide (`size` when 0).
void setSymbol(QLabel* label, const QString& symbol, const QColor& color, int size, int frameWidth = 0);
// Text of a string key, or the key itself where it is an English phrase.
QString text(const QString& key);

} // namespace onboarding_style

} // namespace corvane
