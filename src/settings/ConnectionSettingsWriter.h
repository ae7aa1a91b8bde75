#pragma once

class QSettings;

// Something that stores one connection attempt in the settings file. The
// backend's connection parameters implement it, so the settings store can save
// them without depending on the server-list code that builds them.
class ConnectionSettingsWriter {
public:
    // Called with the store at the top level of the file; writes the group
    // "connection-pref".
    virtual void writeSettings(QSettings &store) const = 0;

protected:
    ~ConnectionSettingsWriter() = default;
};
