"""What the Python test drivers share: a failed check is noted and the case
goes on, so that one run tells every fault; a driver runs the one case its
command line names (each a ctest test) and fails when any check failed.

    def case_NAME(): ...          # in the driver
    sys.exit(run_cases(globals(), ("--gauge", "--source")))
"""
import argparse
import hashlib
import os

failures = []


def check(condition, message):
    if not condition:
        failures.append(message)
    return condition


def run_cases(namespace, options):
    """Reads the command line (the options, each required, and the case),
    puts it in the driver's ARGS, runs the case and returns the status."""
    parser = argparse.ArgumentParser()
    for option in options:
        parser.add_argument(option, required=True)
    parser.add_argument("case", choices=[name[5:] for name in namespace if name.startswith("case_")])
    namespace["ARGS"] = parser.parse_args()
    namespace["case_" + namespace["ARGS"].case]()
    for failure in failures:
        print("FAILED:", failure)
    return 1 if failures else 0


def flight_file(source, name):
    """One of the project's flight files, by name: flights/ first."""
    for folder in ("flights", "tests/host/flights"):
        path = os.path.join(source, folder, name)
        if os.path.exists(path):
            return path
    raise FileNotFoundError(name)


def checksums(*paths):
    """Each file under the paths (links not followed), by its path, with the
    checksum of its bytes, or where it links: a changed, added or removed
    file shows."""
    sums = {}
    for top in paths:
        files = [top] if not os.path.isdir(top) else [os.path.join(d, f) for d, _, fs in os.walk(top) for f in fs]
        for path in files:
            sums[path] = ("-> " + os.readlink(path)) if os.path.islink(path) else \
                hashlib.sha256(open(path, "rb").read()).hexdigest()
    return sums
