#pragma once

#include <QAccessible>

namespace corvane {

class TranscriptionBubbleView;

// What assistive technology reads of a painted transcript: a list with one
// item per bubble, named by its speaker, its text and its start time, in the
// order they are drawn, selected while it is the view's selected bubble.
namespace TranscriptionBubbleAccessible {

// Installs the interface factory once; the view calls it when it is made.
void install();
// "Speaker 1, Hello there, 0:05".
QString rowName(const TranscriptionBubbleView& view, int row);

} // namespace TranscriptionBubbleAccessible

} // namespace corvane
