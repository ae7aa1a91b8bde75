#pragma once

#include <QString>

#include <memory>

// Why the window cannot open, in a few words for each window system tried
// ("DISPLAY is not set", "cannot open display :1"), or empty when it can:
// whether any of the window systems Qt would try answers. Qt tries the names
// QT_QPA_PLATFORM lists, in turn; without them X11, and Wayland before it in
// a Wayland session. A Wayland display named where Qt tries no Wayland is
// said to be left untried. Where none starts, Qt ends the process with an
// abort and advice that does not fit.
// Asked as the user, before the application object exists: it connects and
// disconnects, and changes nothing.
// An X server resets when its last client leaves (or ends then, started with
// -terminate), and drops what connects meanwhile: on one that serves no
// other client, as an X server started for the client alone, the check's
// leaving would take Qt's own connection with it. Given keepOpen, the
// check's connection to the X server that answered stays open in it until
// the caller resets it, once the application object has its own.
QString windowSystemProblem(std::shared_ptr<void> *keepOpen = nullptr);
