#pragma once

// Marks a frontend that is the application's main window. The GUI's main window
// implements it, so the dispatcher can apply the single-window rule without
// knowing about widgets.
class MainWindowFrontend {
public:
    virtual ~MainWindowFrontend() = default;
};
