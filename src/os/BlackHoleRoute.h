#pragma once

// One installation of the protective routes: they exist while the object
// lives, and shared ownership decides how long that is.
class BlackHoleRoute {
public:
    virtual ~BlackHoleRoute() = default;
    virtual bool isActive() const = 0;
};
