#pragma once

#include <QList>
#include <QUuid>

#include <memory>

class QMimeData;

namespace corvane {

// The drag payload of notes: plain text with one note id per line, each
// written as a JSON string of its upper-case text.
namespace NoteDragPayload {

std::unique_ptr<QMimeData> encode(const QList<QUuid>& noteIds);
// The ids in order; lines that are no JSON string holding an id are skipped.
// Empty means the drop is not for notes.
QList<QUuid> decode(const QMimeData* data);

} // namespace NoteDragPayload

} // namespace corvane
