#pragma once

// Installs the configuration bundle built into the program when no
// configuration directory exists or the built-in one is newer than the
// installed one. Holds no state.
class LocalConfigSource {
public:
    void execute();
};
