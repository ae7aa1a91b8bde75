#pragma once

#include <string>
#include <vector>

// The only OpenVPN directives that reach root OpenVPN, each with the values
// it may take. None of them loads code, runs a program, writes a file or
// reads one by its name: the files they name are read by the launcher with
// the user's ids and handed over inline (see OpenVpnDirectives.cpp for the
// groups left out and why).
struct OpenVpnDirective {
    enum class Place { Anywhere, CommandLine };
    // What one value may be.
    struct Value {
        enum class Kind { Word, Number, Host, Name, Text, File, Variable };
        Kind kind;
        std::vector<std::string> words; // Word: the accepted words; Number: words besides digits
        long low = 0; // Number: the accepted range
        long high = 0;
    };

    std::string name;
    Place place;
    size_t required; // values that must be given; the rest of values may be left out
    std::vector<Value> values;
    // Its first value is a file, which may also be given as an inline block.
    bool namesFile() const { return !values.empty() && values[0].kind == Value::Kind::File; }
};

// The directive of that exact name (OpenVPN's names are case-sensitive), or
// null when it is not allowed.
const OpenVpnDirective *findOpenVpnDirective(const std::string &name);

// Why the values do not fit the directive, or empty when they do. A number is
// decimal digits only, within its directive's range; a file value must be a
// plain base name in the configuration's directory, or "[inline]".
std::string refusedValues(
    const OpenVpnDirective &directive, const std::vector<std::string> &values);
