#pragma once

namespace corvane {

// The dictation pill as assistive technology reads it: one button, labelled
// and hinted by its state, whose painted parts are not elements of their
// own; pressing it is a tap on the pill. A notice makes it a notification
// named by the notice's whole text.
namespace DictationPillAccessible {

// Installs the interface factory once; the pill's view calls it when it is made.
void install();

} // namespace DictationPillAccessible

} // namespace corvane
