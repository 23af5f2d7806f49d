#pragma once

namespace corvane {

// A capsule button as assistive technology reads it: a button named by its
// label (also when only its symbol is drawn) that carries the selected state
// while it is the selected one of its row, such as the note's content tabs.
namespace WorkspaceCapsuleAccessible {

// Installs the interface factory once; the button calls it when it is made.
void install();

} // namespace WorkspaceCapsuleAccessible

} // namespace corvane
