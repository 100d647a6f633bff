// Numbers from the user, in a flight file or on the command line, read by
// one rule: decimal numbers as a flight file's cells are written, whole
// numbers (counts, call numbers) in decimal digits. Either is the whole of
// its text: no spaces, no other characters. And numbers written back, for
// the tools, by one rule too.
#pragma once

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <string>
#include <string_view>

enum class Parsed { Number, NotANumber, TooLarge };

// A decimal number; an optional leading '+' is allowed. A number too small
// for a double reads as zero; one too large is refused, since nothing the
// host keeps could hold it.
inline Parsed ParseDecimal(std::string_view text, double* value)
{
    const char* begin = text.data();
    const char* end = begin + text.size();
    if (begin != end && *begin == '+') {
        ++begin;
        if (begin != end && (*begin == '+' || *begin == '-')) return Parsed::NotANumber;  // one sign only
    }
    if (begin == end) return Parsed::NotANumber;
    const auto [stop, problem] = std::from_chars(begin, end, *value, std::chars_format::general);
    if (stop != end) return Parsed::NotANumber;
    if (problem == std::errc::result_out_of_range) {
        // The syntax is a valid decimal; strtod tells which way it left the range.
        const std::string digits(begin, end);
        const double outside = std::strtod(digits.c_str(), nullptr);
        if (std::isinf(outside)) return Parsed::TooLarge;
        *value = std::copysign(0.0, outside);
        return Parsed::Number;
    }
    return problem == std::errc() ? Parsed::Number : Parsed::NotANumber;
}

// A whole number that `Whole` holds, in decimal digits with a '-' for a
// negative one.
template <typename Whole>
bool ParseWhole(std::string_view text, Whole* value)
{
    const auto [end, problem] = std::from_chars(text.data(), text.data() + text.size(), *value);
    return !text.empty() && problem == std::errc() && end == text.data() + text.size();
}

// Appends a number in the fewest digits that read back to the same double:
// what the host writes for the tools reads as the number it holds.
inline void AppendShortest(std::string& out, double value)
{
    char text[32];
    out.append(text, std::to_chars(text, text + sizeof text, value).ptr);
}

// Appends a whole number in its decimal digits, never in an exponent's
// shorter form (100000, not 1e+05).
inline void AppendWhole(std::string& out, long long value)
{
    char text[24];
    out.append(text, std::to_chars(text, text + sizeof text, value).ptr);
}
