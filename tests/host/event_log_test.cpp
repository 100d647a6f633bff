// The event log's numbers: each is printed as printf's %.17g prints it, so
// that a log reads back to the same doubles and stays byte for byte what
// earlier hosts wrote. The host finds the digits of most numbers in integer
// arithmetic of its own; the library's general conversion is the reference.
#include "event_log.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <string>

#include <gtest/gtest.h>

namespace {

// The height as the log line gives it.
std::string Logged(double height)
{
    const UpdateRecord record = {std::nullopt, 1, 0, 0, height, {}, -1, -1};
    std::string line;
    AppendJsonLine(record, line);
    const std::string before = "\"height_ft\": ", after = ", \"plays\"";
    const size_t start = line.find(before) + before.size();
    return line.substr(start, line.find(after) - start);
}

std::string Reference(double value)
{
    char text[40];
    return std::string(text, std::to_chars(text, text + sizeof text, value, std::chars_format::general, 17).ptr);
}

double FromBits(uint64_t bits)
{
    double value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

// Checks every value against the reference, and stops at the first few that differ.
template <typename Values>
void ExpectAsReference(const char* kind, Values&& each)
{
    int wrong = 0;
    each([&](double value) {
        if (wrong >= 5) return;
        const std::string logged = Logged(value), reference = Reference(value);
        if (logged != reference) {
            ++wrong;
            ADD_FAILURE() << kind << ": " << Reference(value) << " logged as " << logged;
        }
    });
}

TEST(EventLogNumbers, PrintSeventeenSignificantDigitsAsPrintfDoes)
{
    const struct {
        double value;
        const char* text;
    } cases[] = {
        {0.1, "0.10000000000000001"},
        {1.0 / 18, "0.055555555555555552"},
        {1041.9, "1041.9000000000001"},
        {-37.25, "-37.25"},
        {1e-4, "0.0001"},
        {1.5e-5, "1.5e-05"},
        {1e-5, "1.0000000000000001e-05"},
        {3e-300, "3.0000000000000002e-300"},
        {1e300, "1.0000000000000001e+300"},
        {5e-324, "4.9406564584124654e-324"},
        // Exactly halfway between two 17-digit numbers: to the even one.
        {123456789012345.625, "123456789012345.62"},
        {123456789012345.875, "123456789012345.88"},
        // Rounding that carries into an 18th digit.
        {99999999999999.999, "100000000000000"},
        {0.099999999999999999, "0.10000000000000001"},
        // Whole numbers, the lamps' among them, have no point.
        {-1, "-1"},
        {0, "0"},
        {-0.0, "-0"},
        {4503599627370497, "4503599627370497"},
        {1e17, "1e+17"},
        {123456789012345678.0, "1.2345678901234568e+17"},
    };
    for (const auto& c : cases) EXPECT_EQ(Logged(c.value), c.text) << Reference(c.value);
}

TEST(EventLogNumbers, NonFiniteNumbersAreNull)
{
    EXPECT_EQ(Logged(std::numeric_limits<double>::quiet_NaN()), "null");
    EXPECT_EQ(Logged(-std::numeric_limits<double>::infinity()), "null");
}

TEST(EventLogNumbers, AgreeWithTheLibrarysConversionEverywhere)
{
    std::mt19937_64 random(20240521);
    ExpectAsReference("any double", [&](auto check) {
        for (int i = 0; i < 100000; ++i)
            if (const double value = FromBits(random()); std::isfinite(value)) check(value);
    });
    // Where the host's own digits apply: every binary exponent from 2^-45 to
    // 2^55, with random significands.
    ExpectAsReference("a random significand", [&](auto check) {
        for (int twos = -45; twos <= 55; ++twos)
            for (int i = 0; i < 1000; ++i) {
                const double value = std::ldexp(1 + double(random() >> 12) / 4503599627370496.0, twos);
                check(value);
                check(-value);
            }
    });
    // The times of a long flight at the rates users fly.
    ExpectAsReference("a time", [&](auto check) {
        for (const double rate : {18.0, 1.0, 18.2, 30.0, 1000.0})
            for (int update = 0; update < 40000; ++update) check(update / rate);
        for (int i = 0; i < 50000; ++i) check(double(random() % 100000000) / 18);
    });
    // Every power of ten and a few doubles each side of it, where the first
    // digit's power changes.
    ExpectAsReference("beside a power of ten", [&](auto check) {
        for (int power = -20; power <= 20; ++power) {
            double value = std::pow(10.0, power);
            for (int step = 0; step < 40; ++step) value = std::nextafter(value, 0.0);
            for (int step = 0; step < 80; ++step, value = std::nextafter(value, INFINITY)) check(value);
        }
    });
    // Values whose exact decimal expansion ends in a 5 at the 18th digit:
    // an odd number of 2^-j with 18 significant digits lies exactly between
    // two 17-digit numbers, and those near it test the rounding beside a tie.
    ExpectAsReference("a tie", [&](auto check) {
        for (int j = 3; j <= 24; ++j) {
            const double least = std::ldexp(std::pow(10.0, 17 - j), j);  // the odd numbers from it to 10 x it
            for (int i = 0; i < 3000; ++i) {
                const double odd = std::floor(least * (1 + 9 * double(random() >> 11) / 9007199254740992.0) / 2) * 2 + 1;
                if (odd >= 9007199254740992.0) continue;
                const double tie = std::ldexp(odd, -j);
                check(tie);
                check(std::nextafter(tie, 0.0));
                check(std::nextafter(tie, INFINITY));
            }
        }
    });
}

}  // namespace
