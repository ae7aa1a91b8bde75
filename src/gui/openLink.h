#pragma once

class QUrl;

// The one door from the GUI to the desktop's URL handler. Links come from web
// services and rich texts, so only https addresses and the login screens'
// local offline document are opened; anything else is dropped with a debug
// line. Returns whether the link was handed on.
bool openLink(const QUrl &link);
