#include "update_records.h"

#include <cmath>
#include <optional>

#include "numbers.h"

namespace {

void AppendValue(std::string& out, std::optional<double> value)
{
    out += '\t';
    // The log has no infinities or NaN: it writes null for them, and so is a
    // value read the same from either.
    if (value && std::isfinite(*value)) AppendShortest(out, *value);
}

}  // namespace

void AppendRecordHeader(const Flight& flight, bool cells, std::string& out)
{
    out += cells ? "cell\tlife" : "life";
    out += "\tupdate\ttime_s\theight_ft\tplays\tred\tyellow";
    AppendFlownColumnNames(flight, out);
    out += '\n';
}

void AppendRecord(const UpdateRecord& record, const FlightRow& row, std::string& out)
{
    if (record.cell) {
        AppendWhole(out, *record.cell);
        out += '\t';
    }
    AppendWhole(out, record.life);
    out += '\t';
    AppendWhole(out, record.update);
    AppendValue(out, record.timeS);
    AppendValue(out, record.heightFt);
    out += "\t[";
    for (size_t i = 0; i < record.plays.size(); ++i) {
        if (i) out += ", ";
        AppendJsonString(out, record.plays[i]);
    }
    out += ']';
    AppendValue(out, record.red);
    AppendValue(out, record.yellow);
    AppendFlownCells(row, out);
    out += '\n';
}
