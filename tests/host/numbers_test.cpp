// The decimal numbers of flight files and command lines: each reads as the
// library's from_chars reads it, to the bit, whether the host finds it in
// integers of its own (short whole numbers and binary fractions) or leaves it
// to from_chars.
#include "numbers.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>

#include <gtest/gtest.h>

namespace {

uint64_t Bits(double value)
{
    uint64_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

// From_chars' reading of text that it reads whole; false for any other.
bool Reference(const std::string& text, double* value)
{
    const auto [stop, problem] = std::from_chars(text.data(), text.data() + text.size(), *value);
    return stop == text.data() + text.size() && problem == std::errc();
}

// Checks each text against from_chars, and stops at the first few that differ.
template <typename Texts>
void ExpectAsFromChars(const char* kind, Texts&& each)
{
    int wrong = 0;
    each([&](const std::string& text) {
        if (wrong >= 5) return;
        double expected = 0, value = 0;
        const bool read = Reference(text, &expected);
        const Parsed parsed = ParseDecimal(text, &value);
        if ((parsed == Parsed::Number) != read || (read && Bits(value) != Bits(expected))) {
            ++wrong;
            ADD_FAILURE() << kind << ": \"" << text << "\" reads as " << value << ", from_chars "
                          << (read ? std::to_string(expected) : "refuses it");
        }
    });
}

std::string Digits(std::mt19937_64& random, int count)
{
    std::string digits;
    for (int i = 0; i < count; ++i) digits += char('0' + random() % 10);
    return digits;
}

TEST(DecimalNumbers, ReadAsWritten)
{
    const struct {
        const char* text;
        double value;
    } cases[] = {
        {"0", 0},
        {"-0", -0.0},
        {"-0.000", -0.0},
        {"304.8", 304.8},
        {"0.1015625", 13.0 / 128},
        {"-15.24", -15.24},
        {"200.0", 200},
        {"+7", 7},
        {"000123.50", 123.5},
        {"1e3", 1000},
        {"4e-320", 4e-320},
        // Beyond 2^53 a whole number rounds to the nearest double, ties to even.
        {"9007199254740993", 9007199254740992.0},
        {"123456789012345678", 123456789012345680.0},
        {"1234567890123456789", 1234567890123456768.0},
    };
    for (const auto& c : cases) {
        double value = 1;
        EXPECT_EQ(ParseDecimal(c.text, &value), Parsed::Number) << c.text;
        EXPECT_EQ(Bits(value), Bits(c.value)) << c.text << " reads as " << value;
    }
}

TEST(DecimalNumbers, RefusedAsBefore)
{
    double value;
    for (const char* text : {"", "-", "+", ".", "+-1", "++1", "1,5", "1 ", "0x10", "1.2.3", "--1", "- 1"})
        EXPECT_EQ(ParseDecimal(text, &value), Parsed::NotANumber) << '"' << text << '"';
    EXPECT_EQ(ParseDecimal("1e400", &value), Parsed::TooLarge);
    EXPECT_EQ(ParseDecimal("-1e-400", &value), Parsed::Number);
    EXPECT_EQ(Bits(value), Bits(-0.0));
}

TEST(DecimalNumbers, AgreeWithFromChars)
{
    std::mt19937_64 random(1234);
    ExpectAsFromChars("a whole number", [&](auto check) {
        for (int count = 1; count <= 21; ++count)
            for (int i = 0; i < 2000; ++i) {
                std::string text = random() % 2 ? "-" : "";
                check(text.append(Digits(random, count)));
            }
    });
    // k / 2^j, written out in all its digits: exact in binary.
    ExpectAsFromChars("a binary fraction", [&](auto check) {
        for (int j = 1; j <= 24; ++j)
            for (int i = 0; i < 1000; ++i) {
                const double value = std::ldexp(double(random() % (uint64_t(1) << 40)), -j);
                char text[64];
                check(std::string(text, std::to_chars(text, text + sizeof text, value, std::chars_format::fixed).ptr));
            }
    });
    // Any digits with the point anywhere, with zeros before and after.
    ExpectAsFromChars("a decimal", [&](auto check) {
        for (int count = 2; count <= 22; ++count)
            for (int i = 0; i < 2000; ++i) {
                const std::string digits = Digits(random, count);
                const size_t point = 1 + random() % (count - 1);
                const char* zeros = random() % 4 == 0 ? "00" : "";
                std::string text = random() % 2 ? "-" : "";
                text.append(zeros).append(digits, 0, point).append(".").append(digits, point).append(zeros);
                check(text);
            }
    });
    ExpectAsFromChars("shortest", [&](auto check) {
        for (int i = 0; i < 20000; ++i) {
            const double value = std::ldexp(double(random() >> 11), -int(random() % 60));
            char text[64];
            check(std::string(text, std::to_chars(text, text + sizeof text, value).ptr));
        }
    });
}

}  // namespace
