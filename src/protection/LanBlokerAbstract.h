#pragma once

// The kill switch of a running connection: its firewall rules exist exactly as
// long as the object. Owners hold it through this type.
class LanBlokerAbstract {
public:
    virtual ~LanBlokerAbstract() = default;
};
