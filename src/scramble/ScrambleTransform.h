#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

// The per-packet transform of OpenVPN's "scramble" option, as the servers
// that use it apply it to every link packet (UDP: each datagram; TCP: each
// packet without its length prefix). The same method and mask hold in both
// directions; the index of every step restarts at 0 in each packet and the
// length never changes.
class ScrambleTransform {
public:
    enum class Method { XorMask, XorPtrPos, Reverse, Obfuscate };

    // "xormask", "xorptrpos", "reverse" or "obfuscate"; nothing for another
    // text.
    static std::optional<Method> methodFromName(const std::string &name);
    // Whether the method XORs with the mask, and so needs a non-empty one.
    static bool needsMask(Method method);

    // The mask is taken as raw bytes (the option's token, not hex).
    ScrambleTransform(Method method, std::string mask);

    Method method() const { return m_method; }

    // What the client does before a packet goes on the wire.
    void send(uint8_t *packet, size_t size) const;
    // What the client does to a packet from the wire, before anything else.
    void receive(uint8_t *packet, size_t size) const;

private:
    void xorMask(uint8_t *packet, size_t size) const;
    static void xorPosition(uint8_t *packet, size_t size);
    static void reverse(uint8_t *packet, size_t size);

    Method m_method;
    std::string m_mask;
};
