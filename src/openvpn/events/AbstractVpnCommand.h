#pragma once

// The command line of a tunnel program while it is being built; handlers
// switch their options on through it in onOpenVpnPrepareArguments. Each
// tunnel type derives its own command; the operations come with them.
class AbstractVpnCommand {
public:
    virtual ~AbstractVpnCommand() = default;
};
