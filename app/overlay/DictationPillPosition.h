#pragma once

#include <QPoint>
#include <QRect>
#include <QSize>
#include <QVariantMap>

#include <optional>

namespace corvane::DictationPillPosition {

// The stored place: offsets of the panel's bottom-left corner from the
// bottom-left of the primary screen's available area ("x", "y"), with that
// area's size when it was saved ("sw", "sh").
inline constexpr const char* key = "dictation_pill_position";
inline constexpr double bottomMargin = 16;

// Where the panel goes (its top-left corner, screen coordinates): the stored
// place pulled inside `available` when the area has the same size within
// 2 points, else centred 16 points above its bottom.
QPoint restore(const QRect& available, const QSize& panel, const std::optional<QVariantMap>& stored);
// What to store for a panel at `topLeft`; nothing for an empty area.
std::optional<QVariantMap> save(const QRect& available, const QPoint& topLeft, const QSize& panel);

} // namespace corvane::DictationPillPosition
