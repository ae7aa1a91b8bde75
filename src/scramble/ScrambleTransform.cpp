/*
 * Changes a packet in place by one of four methods built from three steps: XOR with the mask, XOR
 * with the byte position, and reversal. send() picks the steps, and receive() undoes them.
 */
#include "ScrambleTransform.h"

#include <algorithm>

std::optional<ScrambleTransform::Method> ScrambleTransform::methodFromName(const std::string &name)
{
    if (name == "xormask")
        return Method::XorMask;
    if (name == "xorptrpos")
        return Method::XorPtrPos;
    if (name == "reverse")
        return Method::Reverse;
    if (name == "obfuscate")
        return Method::Obfuscate;
    return std::nullopt;
}

bool ScrambleTransform::needsMask(Method method)
{
    return method == Method::XorMask || method == Method::Obfuscate;
}

ScrambleTransform::ScrambleTransform(Method method, std::string mask)
    : m_method(method), m_mask(std::move(mask))
{
}

void ScrambleTransform::send(uint8_t *packet, size_t size) const
{
    switch (m_method) {
    case Method::XorMask:
        xorMask(packet, size);
        break;
    case Method::XorPtrPos:
        xorPosition(packet, size);
        break;
    case Method::Reverse:
        reverse(packet, size);
        break;
    case Method::Obfuscate:
        // The order matters, because reversal moves bytes to positions with other XOR values;
        // receive() must mirror any change made here.
        xorPosition(packet, size);
        reverse(packet, size);
        xorPosition(packet, size);
        xorMask(packet, size);
        break;
    }
}

void ScrambleTransform::receive(uint8_t *packet, size_t size) const
{
    // Every step is its own inverse: receiving runs the send steps backwards.
    if (m_method != Method::Obfuscate) {
        send(packet, size);
        return;
    }
    xorMask(packet, size);
    xorPosition(packet, size);
    reverse(packet, size);
    xorPosition(packet, size);
}

void ScrambleTransform::xorMask(uint8_t *packet, size_t size) const
{
    // An empty mask changes nothing, as on the servers.
    const size_t length = m_mask.size();
    if (length == 0)
        return;
    // The mask repeats over the packet: with a mask of 3 bytes, byte 4 is XORed with mask byte 1.
    for (size_t i = 0; i < size; ++i)
        packet[i] ^= uint8_t(m_mask[i % length]);
}

void ScrambleTransform::xorPosition(uint8_t *packet, size_t size)
{
    // Positions count from 1 and wrap at 256: byte 0 is XORed with 1, byte 254 with 255, and byte
    // 255 with 0, which leaves it unchanged.
    for (size_t i = 0; i < size; ++i)
        packet[i] ^= uint8_t((i + 1) & 0xff);
}

// Bytes 1 2 3 4 become 1 4 3 2. Packets of up to two bytes stay as they are.
void ScrambleTransform::reverse(uint8_t *packet, size_t size)
{
    // The first byte (opcode and key id) stays where it is.
    if (size > 2)
        std::reverse(packet + 1, packet + size);
}
