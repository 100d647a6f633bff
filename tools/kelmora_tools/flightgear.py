"""FlightGear as a live flight source: the lines of its generic output in
Kelmora's protocol (tools/flightgear/Protocol/kelmora.xml) as rows of the
flight file, and fgfs started with that protocol.

One line of the protocol, in FlightGear's own units:

    time            /sim/time/elapsed-sec                          s
    altitude        /position/altitude-ft                          ft above sea level
    height          /position/altitude-agl-ft                      ft above the ground under the aircraft
    vertical-speed  /velocities/vertical-speed-fps                 ft/s, positive climbing
    airspeed        /velocities/airspeed-kt                        kt
    gear            /gear/gear[0]/position-norm                    0 up .. 1 down
    flaps           /surface-positions/flap-pos-norm               0 up .. 1 fully out
    glideslope      /instrumentation/nav[0]/gs-needle-deflection-norm
                                                                   -1 .. 1 over full scale, positive when the
                                                                   aircraft is below the beam (the needle says up)
    gs-in-range     /instrumentation/nav[0]/gs-in-range            1 when a glideslope is received
    on-ground       /gear/gear[0]/wow                              1 with weight on the wheels
    latitude, longitude  /position/latitude-deg, longitude-deg     degrees

and the flight file's columns made from it:

    altitude_m   altitude ft, by the gauge's own 3.280843 ft a metre
    ground_m     altitude - height (the ground's elevation), in token 2's
                 unit, so that the gauge reads back these feet
    vs_mps       vertical speed x 60 ft/min, by the gauge's own factor
    airspeed_kt  as it is
    gear, flaps  norm x 16383, the simulator's scale (16383 fully out)
    gs_dev       -glideslope x 120 needle units: full scale is two dots of
                 60, and the flight file's deviation is negative below the
                 beam; 0 without a glideslope
    on_ground    1 or 0
    latitude, longitude  as they are, for the review page's track

The cells then go onto their tokens' grid as every flight file does.
"""
import math
import os
import shutil

from .recording import FULLY_OUT, NEEDLE_FULL_SCALE, flight_row, glideslope_needle

PROTOCOL = "kelmora"
FIELDS = ("time", "altitude", "height", "vertical-speed", "airspeed", "gear", "flaps", "glideslope", "gs-in-range",
          "on-ground", "latitude", "longitude")
FLAGS = ("gs-in-range", "on-ground")
# What FlightGear needs to find the protocol: a data folder of ours, whose
# Protocol/ holds kelmora.xml, given to fgfs with --data.
DATA_FOLDER = os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))), "flightgear")


class BadLine(ValueError):
    """A line that is not one of the protocol's."""


def protocol_row(line):
    """One line of FlightGear's output in our protocol: its simulator time
    and the flight file's row (a dict by column). Raises BadLine for a line
    that is not one: the wrong number of fields, or one that is not a
    finite number."""
    fields = line.strip().split(",")
    if len(fields) != len(FIELDS):
        raise BadLine(f"{len(fields)} fields, not the protocol's {len(FIELDS)}")
    values = {}
    for name, text in zip(FIELDS, fields):
        try:
            value = float(text)
        except ValueError:
            raise BadLine(f"{name} is not a number") from None
        if not math.isfinite(value):
            raise BadLine(f"{name} is not a finite number")
        values[name] = value
    for name in FLAGS:
        if values[name] not in (0.0, 1.0):
            raise BadLine(f"{name} is not 0 or 1")
    row = flight_row({
        "altitude_ft": values["altitude"],
        "ground_ft": values["altitude"] - values["height"],
        "vertical_speed_fpm": values["vertical-speed"] * 60,
        "airspeed_kt": values["airspeed"],
        "gear": round(min(max(values["gear"], 0.0), 1.0) * FULLY_OUT),
        "flaps": round(min(max(values["flaps"], 0.0), 1.0) * FULLY_OUT),
        "glideslope": round(glideslope_needle(-values["glideslope"] * NEEDLE_FULL_SCALE))
        if values["gs-in-range"] else 0,
        "on_ground": values["on-ground"],
        "latitude": values["latitude"],
        "longitude": values["longitude"],
    })
    return values["time"], row


def fgfs_command(port, arguments, display):
    """fgfs flying the user's arguments and sending our protocol to
    127.0.0.1:port, 18 lines a second. Without a display it runs on a
    virtual one (Xvfb); it always runs inside a D-Bus session of its own,
    without which it aborts."""
    fgfs = shutil.which("fgfs") or shutil.which("fgfs", path="/usr/games")
    if fgfs is None:
        return None
    command = ["dbus-run-session", "--", fgfs, f"--data={DATA_FOLDER}",
               f"--generic=socket,out,18,127.0.0.1,{port},udp,{PROTOCOL}", *arguments]
    if not display:
        command = ["xvfb-run", "-a", "-s", "-screen 0 1024x768x24", *command]
    return command
