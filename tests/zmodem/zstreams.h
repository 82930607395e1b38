// ZMODEM byte streams as a sender and a receiver write them, for the tests
// of the protocol driver and of its reading of frames (zframes.h).
#pragma once

#include <cstdint>
#include <string>

#include "zframes.h"

inline std::string Bytes(const unsigned char* p, size_t n) { return std::string(reinterpret_cast<const char*>(p), n); }

// ZDLE encoding as a sender writes it: ZDLE, DLE, XON and XOFF (with and
// without the high bit) always; every control character when asked to.
inline std::string Escaped(const std::string& bytes, bool controls) {
    std::string out;
    for (char ch : bytes) {
        unsigned char b = static_cast<unsigned char>(ch);
        unsigned char low = b & 0x7F;
        bool escape = low == 0x18 || low == 0x10 || low == 0x11 || low == 0x13 || (controls && (b & 0x60) == 0);
        if (escape) out += {static_cast<char>(ZDLE), static_cast<char>(b ^ 0x40)};
        else out += ch;
    }
    return out;
}

inline std::string HeaderBytes(int type, uint32_t pos) {
    unsigned char b[5] = {static_cast<unsigned char>(type), static_cast<unsigned char>(pos),
                          static_cast<unsigned char>(pos >> 8), static_cast<unsigned char>(pos >> 16),
                          static_cast<unsigned char>(pos >> 24)};
    return Bytes(b, 5);
}

inline std::string Crc16Bytes(const std::string& over) {
    uint16_t crc = ZCrc16(reinterpret_cast<const unsigned char*>(over.data()), over.size());
    return {static_cast<char>(crc >> 8), static_cast<char>(crc & 0xFF)};
}

inline std::string Crc32Bytes(const std::string& over) {
    uint32_t crc = ~ZCrc32(reinterpret_cast<const unsigned char*>(over.data()), over.size());
    return {static_cast<char>(crc), static_cast<char>(crc >> 8), static_cast<char>(crc >> 16),
            static_cast<char>(crc >> 24)};
}

// `pos` holds the flags too: ZF0 is its highest byte.
inline std::string HexHeader(int type, uint32_t pos) {
    std::string body = HeaderBytes(type, pos);
    body += Crc16Bytes(body);
    std::string out = "**\x18" "B";
    const char* digits = "0123456789abcdef";
    for (char ch : body) {
        out += digits[static_cast<unsigned char>(ch) >> 4];
        out += digits[static_cast<unsigned char>(ch) & 15];
    }
    return out + "\r\x8a\x11";
}

// kind 'A' (CRC-16) or 'C' (CRC-32).
inline std::string BinaryHeader(char kind, int type, uint32_t pos, bool controls) {
    std::string body = HeaderBytes(type, pos);
    body += kind == 'C' ? Crc32Bytes(body) : Crc16Bytes(body);
    return std::string("*\x18") + kind + Escaped(body, controls);
}

inline std::string Subpacket(char kind, const std::string& data, unsigned char end, bool controls) {
    std::string over = data + static_cast<char>(end);
    std::string crc = kind == 'C' ? Crc32Bytes(over) : Crc16Bytes(over);
    return Escaped(data, controls) + static_cast<char>(ZDLE) + static_cast<char>(end) + Escaped(crc, controls);
}
