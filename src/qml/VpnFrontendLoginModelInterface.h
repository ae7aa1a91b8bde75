#pragma once

// What the login helper changes on either login screen's model. No virtual
// destructor: the models are destroyed as QObjects.
class VpnFrontendLoginModelInterface {
public:
    virtual void clearAuthFailed() = 0;
    virtual void setAuthFailed() = 0;
    virtual void setFocusUserName() = 0;
    // The busy indicator while a login is being answered.
    virtual void setShowIndicator(bool show) = 0;

protected:
    ~VpnFrontendLoginModelInterface() = default;
};
