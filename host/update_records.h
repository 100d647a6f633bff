// The records (--records): what the launcher's tools read of each update,
// one tab-separated line per update in the order flown, after a header line:
// what the gauge did, as the event log tells it, and the row it flew, as the
// flight file gave it on its tokens' grid. The tools read this one stream;
// the event log is the user's.
//
//   life	update	time_s	height_ft	plays	red	yellow	altitude_m	...	panel_shown[	latitude	longitude	time_of_day]
//   1	0	0	-9	[]	-1	-1	0	0	0	0.1015625	16383	56	0	1	0	0	1
//
// With --cell-rows, "cell" comes first. Each number is in the fewest digits
// that read back to the same double, the log's own; a value that the log
// has as null is empty. plays is the log's JSON list of the sounds started.
#pragma once

#include <string>

#include "event_log.h"
#include "flight_file.h"

void AppendRecordHeader(const Flight& flight, bool cells, std::string& out);
void AppendRecord(const UpdateRecord& record, const FlightRow& row, std::string& out);
