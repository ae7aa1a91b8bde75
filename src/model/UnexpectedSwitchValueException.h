#pragma once

#include <exception>

// Thrown by converters of closed enumerations for a value outside their set.
// It carries no text: the catcher knows what it was converting and logs that.
class UnexpectedSwitchValueException : public std::exception { };
