// Numbers from the user, in a flight file or on the command line, read by
// one rule: decimal numbers as a flight file's cells are written, whole
// numbers (counts, call numbers) in decimal digits. Either is the whole of
// its text: no spaces, no other characters. And numbers written back, for
// the tools, by one rule too.
#pragma once

#include <stdint.h>

#include <array>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <string>
#include <string_view>

enum class Parsed { Number, NotANumber, TooLarge };

// 5^0 to 5^27, the powers of five below 2^63: a power of ten is one of them
// times a power of two, which a double scales by exactly.
constexpr int MostPowerOfFive = 27;
constexpr auto PowersOfFive = [] {
    std::array<uint64_t, MostPowerOfFive + 1> powers{1};
    for (int n = 1; n <= MostPowerOfFive; ++n) powers[n] = 5 * powers[n - 1];
    return powers;
}();

// 2^0 to 2^-18, exact: multiplying by one is exact, and faster than dividing.
constexpr auto HalvesOf1 = [] {
    std::array<double, 19> halves{1};
    for (size_t n = 1; n < halves.size(); ++n) halves[n] = halves[n - 1] / 2;
    return halves;
}();

// Most cells of a flight file are whole numbers or fractions exact in binary
// (the grid of a token is 1/128 knot, 1/65536 metre ...), in a few digits.
// Such a number is d / 10^n = (d / 5^n) / 2^n, with d / 5^n whole, so its
// double is that whole number's, halved n times: one rounding, as from_chars
// rounds. Up to 18 digits, with or without a point; false for anything else,
// which from_chars then reads, at several times the cost.
inline bool ParseShortDecimal(const char* begin, const char* end, double* value)
{
    // 64-bit arithmetic is slow on the 32-bit host, and its division a
    // library call: the digits gather in 32 bits while they fit.
    const bool negative = begin != end && *begin == '-';
    uint32_t leading = 0;  // the first nine digits
    uint64_t digits = 0;   // all of them, once there are more
    int count = 0, afterPoint = 0;
    bool point = false;
    for (const char* at = begin + negative; at != end; ++at) {
        const uint32_t digit = uint32_t(*at - '0');
        if (digit > 9) {
            if (*at != '.' || point || count == 0) return false;
            point = true;
            continue;
        }
        if (++count > 18) return false;
        if (count <= 9) leading = leading * 10 + digit;
        else digits = (count == 10 ? leading : digits) * 10 + digit;
        afterPoint += point;
    }
    if (count == 0 || (point && afterPoint == 0)) return false;  // no digits, or none after the point
    const bool short32 = count <= 9;
    // The digits are below 10^18, so signed conversions serve, which the x87
    // makes without the unsigned ones' correction.
    if (afterPoint == 0) {
        *value = short32 ? double(int32_t(leading)) : double(int64_t(digits));
    } else {
        const uint64_t fives = PowersOfFive[afterPoint];
        if (short32 ? leading % uint32_t(fives) != 0 : digits % fives != 0) return false;
        const double whole = short32 ? double(int32_t(leading / uint32_t(fives))) : double(int64_t(digits / fives));
        *value = whole * HalvesOf1[afterPoint];
    }
    if (negative) *value = -*value;
    return true;
}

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
    if (ParseShortDecimal(begin, end, value)) return Parsed::Number;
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
