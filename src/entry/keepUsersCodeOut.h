#pragma once

#include <QStringList>

// The process keeps root as its saved user id, so any code that runs in it
// can take root back: nothing the user can write may choose the code Qt
// loads. Removes from the environment every Qt and QML variable except those
// that only pick among the plugins the system installed (the window system,
// the scene graph renderer, the input method), and keeps those only for the
// names the client works with; the rest name plugin, import and style
// directories, libraries, a disk cache or debugging hooks. Turns the QML
// disk cache off: the compiled forms of the system's QML modules would lie
// in the user's home. Makes Qt follow no desktop's theme: the toolkit that
// GNOME's kind of desktop has Qt load refuses a process that can become root
// again and ends it, and would otherwise load the modules the user's own
// settings name.
//
// Call first, before anything of Qt reads the environment; the clean-up
// restart inherits what is left. Returns a line for the log for each kept
// variable whose value it removed, to be logged once the log is held.
QStringList keepUsersCodeOut();
