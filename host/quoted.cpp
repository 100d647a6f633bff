/*
 * Turns text into a quoted, escaped string for messages, stopping after 80 input characters.
 */
#include "quoted.h"

#include <cstdio>

std::string Quoted(std::string_view text)
{
    // How much of the input a message quotes.
    constexpr size_t MostQuotedChars = 80;
    std::string out = "\"";
    size_t shown = 0;
    for (const char c : text) {
        if (shown == MostQuotedChars) {
            out += "...";
            break;
        }
        // Where char is signed, a byte such as 0xE9 would otherwise be negative, pass as below
        // 0x20 and be escaped.
        const unsigned char byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7F || c == '"' || c == '\\') {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\x%02x", byte);
            out += escaped;
        } else {
            out += c;
        }
        ++shown;
    }
    return out + "\"";
}

