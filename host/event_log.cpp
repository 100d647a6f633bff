#include "event_log.h"

#include "numbers.h"

#include <stdint.h>

#include <array>
#include <charconv>
#include <cmath>
#include <cstring>

namespace {

// An unsigned 128-bit number in two halves: the 32-bit host has no wider integer.
struct Wide {
    uint64_t high, low;
};

constexpr Wide Multiply(uint64_t a, uint64_t b)
{
    const uint64_t a0 = uint32_t(a), a1 = a >> 32, b0 = uint32_t(b), b1 = b >> 32;
    const uint64_t low = a0 * b0, cross1 = a0 * b1, cross2 = a1 * b0;
    const uint64_t middle = (low >> 32) + uint32_t(cross1) + uint32_t(cross2);
    return {a1 * b1 + (cross1 >> 32) + (cross2 >> 32) + (middle >> 32), middle << 32 | uint32_t(low)};
}

// The 64 bits of `x` from bit `from` (below 128) up.
uint64_t BitsFrom(Wide x, int from)
{
    if (from == 0) return x.low;
    if (from < 64) return x.low >> from | x.high << (64 - from);
    return x.high >> (from - 64);
}

// Whether any bit of `x` below bit `end` (at most 128) is set.
bool AnyBitBelow(Wide x, int end)
{
    if (end == 0) return false;
    if (end <= 64) return x.low << (64 - end) != 0;
    return x.low != 0 || x.high << (128 - end) != 0;
}

constexpr int LoggedDigits = 17;
constexpr uint64_t PowerOfTen(int n) { return n == 0 ? 1 : 10 * PowerOfTen(n - 1); }
constexpr uint64_t LeastDigits = PowerOfTen(LoggedDigits - 1), BeyondDigits = PowerOfTen(LoggedDigits);

// A finite double as the integers it is made of: its magnitude is
// significand x 2^twos. The host reads a number's digits from these, in
// integer arithmetic: the x87's own conversions to integers switch its
// control word twice over, and the library's 17-digit conversion works in
// 128-bit numbers, both several times slower on the 32-bit host.
struct Binary {
    bool negative;
    uint64_t significand;  // 53 bits for a normal number
    int twos;
};

Binary Decoded(double value)
{
    uint64_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    const bool negative = bits >> 63;
    const int biased = int(bits >> 52 & 0x7FF);
    const uint64_t fraction = bits & ((uint64_t(1) << 52) - 1);
    if (biased == 0) return {negative, fraction, -1074};  // zero, or subnormal
    return {negative, fraction | uint64_t(1) << 52, biased - 1075};
}

// The magnitude of a whole number below 2^31, as the lamps' -1, 0 and 1 and
// every 18th time are; false for any other.
bool SmallWhole(const Binary& number, uint32_t* magnitude)
{
    if (number.significand == 0) {
        *magnitude = 0;
        return true;
    }
    if (number.twos >= 0 || number.twos < -52) return false;  // 2^52 and above, or below 1
    const int point = -number.twos;
    if (number.significand & ((uint64_t(1) << point) - 1)) return false;
    const uint64_t whole = number.significand >> point;
    *magnitude = uint32_t(whole);
    return whole < (uint64_t(1) << 31);
}

// The 17 significant digits of a number, correctly rounded with ties to
// even as printf rounds: a whole number from 10^16 to 10^17 - 1 and the
// power of ten of its first digit. Times 10^p it is significand x 5^p x
// 2^(twos + p), a product of integers with a binary point, so the rounding
// is exact. That fits in 128 bits for magnitudes from about 10^-12 up to
// 2^51, those of the log's times and heights; false for any other (and for
// 0 and subnormals), which the library's conversion takes.
bool SeventeenDigits(const Binary& number, uint64_t* digits, int* exponent)
{
    // The first digit's power of ten is guess or guess + 1: 1233 / 4096 is
    // log10(2) closely enough for these exponents, and a guess that was off
    // would only end in the library's conversion.
    if (number.significand < (uint64_t(1) << 52)) return false;  // 0, or a subnormal
    const int guess = ((number.twos + 52) * 1233) >> 12;
    for (int tens = LoggedDigits - 2 - guess; tens <= LoggedDigits - 1 - guess; ++tens) {
        if (tens < 0 || tens > MostPowerOfFive) return false;
        const Wide scaled = Multiply(number.significand, PowersOfFive[tens]);
        const int point = -(number.twos + tens);  // the number x 10^tens = scaled / 2^point
        if (point <= 0 || point >= 128 || (point < 64 && scaled.high >> point != 0)) return false;
        uint64_t whole = BitsFrom(scaled, point);
        if (whole < LeastDigits) continue;
        if (whole >= BeyondDigits) return false;
        const bool half = BitsFrom(scaled, point - 1) & 1;
        if (half && (AnyBitBelow(scaled, point - 1) || (whole & 1))) ++whole;
        *exponent = LoggedDigits - 1 - tens;
        if (whole == BeyondDigits) {
            whole = LeastDigits;
            ++*exponent;
        }
        *digits = whole;
        return true;
    }
    return false;
}

// 2^84 / 10^8 rounded up, less than 1 too much: for d below 2^57 (17
// digits are), d times it over 2^84 is d / 10^8 and less than 2^57 / 2^84 <
// 10^-8 more, too little to reach the next whole number, which d / 10^8 lies
// at least 10^-8 below. The product's bits from 84 up are d / 10^8.
constexpr uint64_t ReciprocalOf10e8 = 0x2AF31DC4611873C;
static_assert(Multiply(ReciprocalOf10e8, 390625).high == 1 << 12 && Multiply(ReciprocalOf10e8, 390625).low < 390625,
              "2^76 / 5^8 rounded up, which is 2^84 / 10^8 rounded up");
static_assert(BeyondDigits < uint64_t(1) << 57);

// "00" to "99": two digits at a time halve the divisions.
constexpr auto DigitPairs = [] {
    std::array<char, 200> pairs{};
    for (int n = 0; n < 100; ++n) {
        pairs[2 * n] = char('0' + n / 10);
        pairs[2 * n + 1] = char('0' + n % 10);
    }
    return pairs;
}();

// A line's fields are written into a buffer on the stack, each writer
// returning the cursor past what it wrote; the line then goes to its string
// in a few appends, not in one for every field.
template <size_t N>
char* Put(char* at, const char (&text)[N])
{
    std::memcpy(at, text, N - 1);
    return at + N - 1;
}

char* PutZeros(char* at, int count)
{
    std::memset(at, '0', size_t(count));
    return at + count;
}

// The most a number takes: a sign, 17 digits, a point and an exponent, as
// in -1.2345678901234567e-308.
constexpr size_t MostNumberChars = 32;

// Writes 17 significant digits as printf's %.17g lays them out: trailing
// zeros dropped, fixed notation for powers of ten from -4 to 16, else
// scientific with at least two digits of exponent.
char* PutDigits(char* at, uint64_t digits, int exponent)
{
    char text[LoggedDigits];
    // Nine digits in the high half and eight in the low, and the rest in 32
    // bits. The 32-bit host divides 64-bit numbers in a library routine;
    // the split is a product instead.
    uint32_t high = uint32_t(Multiply(digits, ReciprocalOf10e8).high >> 20);
    uint32_t low = uint32_t(digits - uint64_t(high) * 100000000);
    for (int i = LoggedDigits - 2; i >= 9; i -= 2, low /= 100) std::memcpy(text + i, &DigitPairs[2 * (low % 100)], 2);
    for (int i = 7; i >= 1; i -= 2, high /= 100) std::memcpy(text + i, &DigitPairs[2 * (high % 100)], 2);
    text[0] = char('0' + high);
    int count = LoggedDigits;
    while (text[count - 1] == '0') --count;
    auto copy = [&](int from, int to) {
        std::memcpy(at, text + from, size_t(to - from));
        at += to - from;
    };
    if (exponent < -4 || exponent >= LoggedDigits) {
        *at++ = text[0];
        if (count > 1) {
            *at++ = '.';
            copy(1, count);
        }
        at = exponent < 0 ? Put(at, "e-") : Put(at, "e+");
        const int size = exponent < 0 ? -exponent : exponent;
        if (size < 10) *at++ = '0';
        return std::to_chars(at, at + 4, size).ptr;
    }
    if (exponent < 0) {
        at = PutZeros(Put(at, "0."), -exponent - 1);
        copy(0, count);
        return at;
    }
    const int whole = exponent + 1;
    if (count <= whole) {
        copy(0, count);
        return PutZeros(at, whole - count);
    }
    copy(0, whole);
    *at++ = '.';
    copy(whole, count);
    return at;
}

// Writes the number, at most MostNumberChars.
char* PutNumber(char* at, std::optional<double> value)
{
    // JSON has no infinities or NaN; a gauge that returns one gets null.
    if (!value || !std::isfinite(*value)) return Put(at, "null");
    const Binary number = Decoded(*value);
    uint32_t whole;
    uint64_t digits;
    int exponent;
    if (SmallWhole(number, &whole)) {
        // As %.17g prints it: the digits alone, and "-0" for negative zero.
        if (number.negative) *at++ = '-';
        return std::to_chars(at, at + 10, whole).ptr;
    }
    if (SeventeenDigits(number, &digits, &exponent)) {
        if (number.negative) *at++ = '-';
        return PutDigits(at, digits, exponent);
    }
    return std::to_chars(at, at + MostNumberChars, *value, std::chars_format::general, 17).ptr;
}

char* PutInteger(char* at, int value) { return std::to_chars(at, at + 11, value).ptr; }

}  // namespace

void AppendJsonString(std::string& out, const std::string& text)
{
    out += '"';
    for (char c : text) {
        if (c == '"' || c == '\\') out += '\\';
        if (static_cast<unsigned char>(c) < 0x20) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
            out += escaped;
        } else {
            out += c;
        }
    }
    out += '"';
}

namespace {

const char* Lamp(std::optional<double> value)
{
    if (!value) return "?";
    return *value >= 0 ? "lit" : "dark";
}

}  // namespace

void AppendJsonLine(const UpdateRecord& record, std::string& out)
{
    // The fields before the plays and those after, each a bounded length;
    // the plays, of any number and length, go straight on.
    char text[128 + 2 * MostNumberChars];
    char* at = Put(text, "{");
    if (record.cell) at = Put(PutInteger(Put(at, "\"cell\": "), *record.cell), ", ");
    at = PutInteger(Put(at, "\"life\": "), record.life);
    at = PutInteger(Put(at, ", \"update\": "), record.update);
    at = PutNumber(Put(at, ", \"time_s\": "), record.timeS);
    at = PutNumber(Put(at, ", \"height_ft\": "), record.heightFt);
    at = Put(at, ", \"plays\": [");
    out.append(text, size_t(at - text));
    for (size_t i = 0; i < record.plays.size(); ++i) {
        if (i) out += ", ";
        AppendJsonString(out, record.plays[i]);
    }
    at = PutNumber(Put(text, "], \"red\": "), record.red);
    at = PutNumber(Put(at, ", \"yellow\": "), record.yellow);
    at = Put(at, "}\n");
    out.append(text, size_t(at - text));
}

void Timeline::Add(const UpdateRecord& record)
{
    const bool newLife = !previous_ || previous_->life != record.life;
    if (newLife) {
        if (previous_ && !previousPrinted_) Print(*previous_, "(end of life)");
        std::fprintf(out_, "%slife %d\n%7s %9s %11s  %s\n", previous_ ? "\n" : "", record.life, "update", "time_s",
                     "height_ft", "callouts and lamps");
    }
    std::string& events = events_;
    events.clear();
    for (const std::string& play : record.plays) events.append(play).append(" ");
    auto lamp = [&](const char* name, std::optional<double> now, std::optional<double> before) {
        const char* state = Lamp(now);
        if (newLife || std::strcmp(state, Lamp(before)) != 0) events.append(name).append(" ").append(state).append(" ");
    };
    lamp("red", record.red, newLife ? std::nullopt : previous_->red);
    lamp("yellow", record.yellow, newLife ? std::nullopt : previous_->yellow);
    previousPrinted_ = newLife || !events.empty();
    if (previousPrinted_) Print(record, events);
    previous_ = record;
}

void Timeline::Finish()
{
    if (previous_ && !previousPrinted_) Print(*previous_, "(end of life)");
}

void Timeline::Print(const UpdateRecord& record, const std::string& events)
{
    char height[32] = "-";
    if (record.heightFt) std::snprintf(height, sizeof height, "%.1f", *record.heightFt);
    std::fprintf(out_, "%7d %9.3f %11s  %s\n", record.update, record.timeS, height, events.c_str());
}
