#pragma once

namespace quillmark::ui {

// What a screen reader gets of the main window: the window as a frame named by its title, its
// controls in Tab order with each label before its box, the bevel as a separator, the radio
// buttons as one named group, and a password box whose typing is told only as mask characters.
// Installed once for the process; later calls do nothing.
void installMainWindowAccessibility();

} // namespace quillmark::ui
