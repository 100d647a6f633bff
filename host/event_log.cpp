/*
 * Turns update records into two kinds of text. The JSON side appends to a string the caller owns
 * and keeps nothing between calls. The timeline compares each record with the one before it, so
 * records must arrive in order, and Finish must follow the last Add to bring out a final row still
 * held back.
 */
#include "event_log.h"

#include <charconv>
#include <cmath>
#include <cstring>

namespace {

void AppendNumber(std::string& out, std::optional<double> value)
{
    // JSON has no infinities or NaN; a gauge that returns one gets null.
    if (!value || !std::isfinite(*value)) {
        out += "null";
        return;
    }
    // Ample for 17 digits with sign, point and exponent, such as -1.7976931348623157e+308.
    char text[32];
    // A whole number (the lamps' -1, 0 and 1, every 18th time) prints as its
    // digits alone either way, and the integer path is several times faster.
    if (*value == std::trunc(*value) && std::fabs(*value) < 1e15) {
        // The bound of 1e15 keeps the cast within long long.
        out.append(text, std::to_chars(text, text + sizeof text, static_cast<long long>(*value)).ptr);
        // The cast loses the sign of negative zero, so "0" becomes "-0" and still reads back to
        // the same double.
        if (*value == 0 && std::signbit(*value)) out.insert(out.size() - 1, "-");
        return;
    }
    const auto end = std::to_chars(text, text + sizeof text, *value, std::chars_format::general, 17).ptr;
    out.append(text, end);
}

void AppendInteger(std::string& out, int value)
{
    char text[16];
    out.append(text, std::to_chars(text, text + sizeof text, value).ptr);
}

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

// Zero counts as lit: -1 gives "dark", 0 and 1 give "lit".
const char* Lamp(std::optional<double> value)
{
    if (!value) return "?";
    return *value >= 0 ? "lit" : "dark";
}

}  // namespace

void AppendJsonLine(const UpdateRecord& record, std::string& out)
{
    out += '{';
    if (record.cell) {
        out += "\"cell\": ";
        AppendInteger(out, *record.cell);
        out += ", ";
    }
    out += "\"life\": ";
    AppendInteger(out, record.life);
    out += ", \"update\": ";
    AppendInteger(out, record.update);
    out += ", \"time_s\": ";
    AppendNumber(out, record.timeS);
    out += ", \"height_ft\": ";
    AppendNumber(out, record.heightFt);
    out += ", \"plays\": [";
    for (size_t i = 0; i < record.plays.size(); ++i) {
        if (i) out += ", ";
        AppendJsonString(out, record.plays[i]);
    }
    out += "], \"red\": ";
    AppendNumber(out, record.red);
    out += ", \"yellow\": ";
    AppendNumber(out, record.yellow);
    out += "}\n";
}

void Timeline::Add(const UpdateRecord& record)
{
    const bool newLife = !previous_ || previous_->life != record.life;
    if (newLife) {
        // The old life's last update was held back as unchanged; it must print before the new
        // life's heading.
        if (previous_ && !previousPrinted_) Print(*previous_, "(end of life)");
        std::fprintf(out_, "%slife %d\n%7s %9s %11s  %s\n", previous_ ? "\n" : "", record.life, "update", "time_s",
                     "height_ft", "callouts and lamps");
    }
    std::string& events = events_;
    events.clear();
    for (const std::string& play : record.plays) events.append(play).append(" ");
    auto lamp = [&](const char* name, std::optional<double> now, std::optional<double> before) {
        const char* state = Lamp(now);
        // Comparing the words rather than the values means a step from 0 to 1 adds nothing, while
        // -1 to 0 adds "lit".
        if (newLife || std::strcmp(state, Lamp(before)) != 0) events.append(name).append(" ").append(state).append(" ");
    };
    // The newLife test also guards previous_, which is empty at the first record.
    lamp("red", record.red, newLife ? std::nullopt : previous_->red);
    lamp("yellow", record.yellow, newLife ? std::nullopt : previous_->yellow);
    previousPrinted_ = newLife || !events.empty();
    if (previousPrinted_) Print(record, events);
    // Kept even when not printed, as the next comparison and the closing row need it.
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
