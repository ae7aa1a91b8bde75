#pragma once

#include <string>
#include <vector>

// An OpenVPN directive as a site or the client's command line may carry it,
// with the values it may take, and what becomes of it: taken into the copy
// root OpenVPN reads, left out of that copy with a note of why, or refused
// with the whole site (see the list in OpenVpnDirectives.cpp for the groups).
// Nothing taken loads code, runs a program, writes a file or reads one by
// its name: the files named are read by the launcher with the user's ids and
// handed over inline.
struct OpenVpnDirective {
    enum class Place { Anywhere, CommandLine };
    enum class Fate { Taken, LeftOut, Refused };
    // What one value may be.
    struct Value {
        enum class Kind {
            Word,
            Number,
            Host,
            Name,
            Text,
            File,
            Variable,
            Address,
            NameServer,
            TunName
        };
        Kind kind;
        std::vector<std::string> words; // Word: the accepted words; Number: words besides digits
        long low = 0; // Number: the accepted range; NameServer: the range of a port given
        long high = 0;
    };

    OpenVpnDirective(std::string name, Place place, size_t required, std::vector<Value> values,
        Fate fate = Fate::Taken, std::string why = {}, bool anyMoreValues = false,
        std::vector<std::string> writtenInstead = {})
        : name(std::move(name)),
          place(place),
          required(required),
          values(std::move(values)),
          fate(fate),
          why(std::move(why)),
          anyMoreValues(anyMoreValues),
          writtenInstead(std::move(writtenInstead))
    {
    }

    std::string name;
    Place place;
    size_t required; // values that must be given; the rest of values may be left out
    std::vector<Value> values;
    Fate fate;
    std::string why; // left out or refused: the reason the note or the refusal gives
    bool anyMoreValues; // words beyond values are not looked at (never taken)
    std::vector<std::string> writtenInstead; // left out: the words written in its place

    // Its first value is a file, which may also be given as an inline block.
    bool namesFile() const { return !values.empty() && values[0].kind == Value::Kind::File; }
};

// The entry for a directive of that exact name (OpenVPN's names are
// case-sensitive) and those values: the first whose values fit, else the
// first whose leading values fit furthest, which says best why they do not
// (see refusedValues). Null when no entry has the name; with takenOnly, when
// no taken one has it.
const OpenVpnDirective *findOpenVpnDirective(
    const std::string &name, const std::vector<std::string> &values, bool takenOnly = false);

// Why the values do not fit the directive, or empty when they do. A number is
// decimal digits only, with a minus first where its range goes below 0,
// within that range; a file value must be a plain base name in the
// configuration's directory, or "[inline]".
std::string refusedValues(
    const OpenVpnDirective &directive, const std::vector<std::string> &values);
