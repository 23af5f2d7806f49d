#pragma once

#include <QVariantMap>

#include <optional>

namespace corvane::StoredOverlayPlace {

// A number stored in a saved window place; a value that is no finite number
// counts as none.
std::optional<double> number(const QVariantMap& map, const char* name);

// Keeps a window of `size` inside a span from 0 to `span`: the low edge first,
// then the high one, so a window larger than the span ends on its far edge.
double clampOffset(double offset, double span, double size);

} // namespace corvane::StoredOverlayPlace
