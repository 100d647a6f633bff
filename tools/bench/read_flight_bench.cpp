// Under Wine: how long the host's reader takes over a flight file, as the
// host reads one before it flies it. Prints one row of the benchmark table:
// the median of the runs, in seconds per million rows.
//
//   read_flight_bench.exe FLIGHT.csv
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "flight_file.h"

namespace {

constexpr int Runs = 5;

double Now()
{
    LARGE_INTEGER frequency, count;
    QueryPerformanceFrequency(&frequency);
    QueryPerformanceCounter(&count);
    return double(count.QuadPart) / double(frequency.QuadPart);
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fputs("usage: read_flight_bench.exe FLIGHT.csv\n", stderr);
        return 2;
    }
    std::vector<double> seconds;
    size_t rows = 0;
    for (int run = 0; run < Runs; ++run) {
        std::string error;
        const double start = Now();
        const std::optional<Flight> flight = ReadFlightFile(argv[1], error);
        seconds.push_back(Now() - start);
        if (!flight) {
            std::fprintf(stderr, "%s\n", error.c_str());
            return 1;
        }
        rows = flight->rows.size();
    }
    std::sort(seconds.begin(), seconds.end());
    std::printf("Reading the flight file: seconds per 1 M rows (%zu rows, median of %d)\t%.2f s\t<= 0.3 s\n", rows, Runs,
                seconds[Runs / 2] * 1e6 / double(rows));
    return 0;
}
