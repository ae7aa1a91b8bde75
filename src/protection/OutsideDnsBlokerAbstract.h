#pragma once

// Keeps name look-ups from leaking past the tunnel: its firewall rules exist
// exactly as long as the object. Owners hold it through this type.
class OutsideDnsBlokerAbstract {
public:
    virtual ~OutsideDnsBlokerAbstract() = default;
};
