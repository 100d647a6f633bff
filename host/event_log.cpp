#include "event_log.h"

#include <charconv>
#include <cmath>

namespace {

std::string Number(std::optional<double> value)
{
    // JSON has no infinities or NaN; a gauge that returns one gets null.
    if (!value || !std::isfinite(*value)) return "null";
    char text[32];
    const auto end = std::to_chars(text, text + sizeof text, *value, std::chars_format::general, 17).ptr;
    return std::string(text, end);
}

std::string JsonString(const std::string& text)
{
    std::string quoted = "\"";
    for (char c : text) {
        if (c == '"' || c == '\\') quoted += '\\';
        if (static_cast<unsigned char>(c) < 0x20) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
            quoted += escaped;
        } else {
            quoted += c;
        }
    }
    return quoted + "\"";
}

const char* Lamp(std::optional<double> value)
{
    if (!value) return "?";
    return *value >= 0 ? "lit" : "dark";
}

}  // namespace

std::string JsonLine(const UpdateRecord& record)
{
    std::string plays;
    for (const std::string& play : record.plays) plays += (plays.empty() ? "" : ", ") + JsonString(play);
    const std::string cell = record.cell ? "\"cell\": " + std::to_string(*record.cell) + ", " : "";
    return "{" + cell + "\"life\": " + std::to_string(record.life) + ", \"update\": " + std::to_string(record.update) +
           ", \"time_s\": " + Number(record.timeS) + ", \"height_ft\": " + Number(record.heightFt) + ", \"plays\": [" +
           plays + "], \"red\": " + Number(record.red) + ", \"yellow\": " + Number(record.yellow) + "}";
}

void Timeline::Add(const UpdateRecord& record)
{
    const bool newLife = !previous_ || previous_->life != record.life;
    if (newLife) {
        if (previous_ && !previousPrinted_) Print(*previous_, "(end of life)");
        std::fprintf(out_, "%slife %d\n%7s %9s %11s  %s\n", previous_ ? "\n" : "", record.life, "update", "time_s",
                     "height_ft", "callouts and lamps");
    }
    std::string events;
    for (const std::string& play : record.plays) events += play + " ";
    auto lamp = [&](const char* name, std::optional<double> now, std::optional<double> before) {
        const char* state = Lamp(now);
        if (newLife || std::string(state) != Lamp(before)) events += std::string(name) + " " + state + " ";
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
