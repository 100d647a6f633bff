"""./kelmora as a user meets it: every verb answers -h and --help on standard
output with status 0, the bare front door and an unknown verb say so in one
line with status 2, one fault of an option reads the same in every verb that
takes it, and the README's synopses are the help's.

    PYTHONPATH=../tools python3 -m unittest front_door_test      (from tests/)

Nothing here is built or flown: a command line is read, and refused or
answered, before anything runs.
"""
import os
import re
import subprocess
import unittest
from concurrent.futures import ThreadPoolExecutor

ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..")
KELMORA = os.path.join(ROOT, "kelmora")

# Every verb a user runs.
VERBS = ("fly", "live", "import", "envelope", "make-flight", "review-page", "plot-flight", "cockpit-audio",
         "gauge-picture", "make-dist", "help")

RATE = ("needs a number of updates per second from 0.1 to 1000 (the simulator updates its gauges about 18 times a "
        "second)")
# (option, a bad value (None: none at all), the verbs that take it, the fault after "kelmora VERB: ").
FAULTS = [
    ("--frobnicate", None, VERBS, "unknown option --frobnicate (./kelmora {verb} --help lists its options)"),
    ("--rate", "abc", ("fly", "import", "make-flight", "review-page", "plot-flight", "cockpit-audio"),
     f"--rate {RATE}, not 'abc'"),
    ("--rate", "1e300", ("fly", "import", "make-flight", "review-page", "plot-flight", "cockpit-audio"),
     f"--rate {RATE}, not '1e300'"),
    ("--rate", None, ("fly", "import", "make-flight", "review-page", "plot-flight", "cockpit-audio"),
     "--rate needs a value"),
    ("--ground-ft", "abc", ("fly", "import"), "--ground-ft needs a field elevation in feet, not 'abc'"),
    ("--gear", "sideways", ("fly", "import"), "--gear needs down or up, not 'sideways'"),
    ("--max-gap", "0", ("fly", "import"),
     "--max-gap needs the longest time between two rows that is no gap, in seconds above 0, not '0'"),
    ("--gauge", "", ("fly", "live", "envelope"), "--gauge needs a path, not ''"),
    ("--log", "", ("fly", "live"), "--log needs a path, not ''"),
    ("--panel", "", ("fly", "live"), "--panel needs a panel.cfg gauge line of at most 4096 characters, not ''"),
]


def kelmora(*arguments):
    return subprocess.run([KELMORA, *arguments], stdin=subprocess.DEVNULL, capture_output=True, text=True,
                          timeout=60)


def each(arguments):
    """./kelmora run with each of the argument lists, side by side."""
    with ThreadPoolExecutor(8) as pool:
        return list(pool.map(lambda a: kelmora(*a), arguments))


def helps():
    """Each verb's --help, by verb."""
    return dict(zip(VERBS, each([verb, "--help"] for verb in VERBS)))


def options_of(help_text):
    """The options a help lists, one a line."""
    return {match[1] for match in re.finditer(r"^  (--?[a-z][a-z-]*)", help_text, re.M)}


def synopsis(help_text):
    """The usage a help begins with, its lines joined, as the README would show it."""
    head = help_text.split("\n\n")[0]
    return " ".join(head.removeprefix("usage: ").split())


class Help(unittest.TestCase):
    def test_every_verb_answers_help(self):
        runs = each([verb, option] for verb in VERBS for option in ("--help", "-h"))
        for verb, long, short in zip(VERBS, runs[::2], runs[1::2]):
            with self.subTest(verb):
                self.assertEqual((long.returncode, long.stderr), (0, ""))
                self.assertEqual(short.stdout, long.stdout)
                self.assertTrue(long.stdout.startswith(f"usage: ./kelmora {verb}"), long.stdout)
                self.assertIn("\n  -h, --help ", long.stdout)

    def test_help_is_taken_before_anything_is_read(self):
        """not as a flight's name (fly -h), nor after a fault of the command line."""
        for arguments in (["fly", "-h"], ["fly", "x.csv", "--help"], ["make-flight", "--help", "s", "o", "x"],
                          ["import", "r.csv", "-h", "--frobnicate"]):
            with self.subTest(arguments):
                done = kelmora(*arguments)
                self.assertEqual((done.returncode, done.stderr), (0, ""))
                self.assertTrue(done.stdout.startswith(f"usage: ./kelmora {arguments[0]} "), done.stdout)

    def test_the_front_door_lists_the_verbs(self):
        for arguments in (["--help"], ["-h"], ["help"]):
            with self.subTest(arguments):
                done = kelmora(*arguments)
                self.assertEqual((done.returncode, done.stderr), (0, ""))
                listed = re.findall(r"^  ([a-z-]+)  ", done.stdout, re.M)
                self.assertEqual(listed, list(VERBS))

    def test_help_of_a_verb_is_its_own(self):
        self.assertEqual(kelmora("help", "import").stdout, kelmora("import", "--help").stdout)

    def test_no_verb_or_an_unknown_one(self):
        for arguments, message in (([], "kelmora: no verb: ./kelmora VERB [ARGUMENTS...]; ./kelmora --help lists "
                                        "the verbs\n"),
                                   (["frobnicate"], "kelmora: 'frobnicate' is not a verb of ./kelmora; ./kelmora "
                                                    "--help lists them\n"),
                                   (["help", "frobnicate"], "kelmora help: 'frobnicate' is not a verb of ./kelmora; "
                                                            "./kelmora --help lists them\n"),
                                   (["\x1b[31mfly"], "kelmora: '\\x1b[31mfly' is not a verb of ./kelmora; "
                                                     "./kelmora --help lists them\n")):
            with self.subTest(arguments):
                done = kelmora(*arguments)
                self.assertEqual((done.returncode, done.stdout, done.stderr), (2, "", message))


class Faults(unittest.TestCase):
    def test_one_fault_one_wording_in_every_verb(self):
        """Each row through every verb that takes the option: status 2, one
        line naming the verb, and after it the same words."""
        listed = {verb: options_of(done.stdout) for verb, done in helps().items()}
        for option, value, verbs, fault in FAULTS:
            if option != "--frobnicate":
                self.assertEqual({v for v in VERBS if option in listed[v]}, set(verbs), f"the verbs that list {option}")
            runs = each([verb, option] + ([] if value is None else [value]) for verb in verbs)
            for verb, done in zip(verbs, runs):
                with self.subTest(option=option, value=value, verb=verb):
                    self.assertEqual((done.returncode, done.stdout), (2, ""))
                    self.assertEqual(done.stderr, f"kelmora {verb}: {fault.format(verb=verb)}\n")

    def test_the_same_fault_as_value_or_with_equals(self):
        for arguments in (["--rate", "abc"], ["--rate=abc"]):
            with self.subTest(arguments):
                done = kelmora("make-flight", "s", "o", *arguments)
                self.assertEqual((done.returncode, done.stderr), (2, f"kelmora make-flight: --rate {RATE}, not 'abc'\n"))

    def test_operands(self):
        """Too few or too many, named by what is missing or the one too many."""
        for arguments, message in ((["fly"], "kelmora fly: the flight is missing: FLIGHT.csv|RECORDING"),
                                   (["fly", "a.csv", "b.csv"], "kelmora fly: more than one flight: a.csv and b.csv"),
                                   (["make-flight", "s"], "kelmora make-flight: the flight file to write is missing: "
                                                          "OUT.csv"),
                                   (["gauge-picture", "o.png", "l.jsonl", "f", "l2.jsonl"],
                                    "kelmora gauge-picture: l2.jsonl: the operands after OUT.png come in 2s: "
                                    "LOG.jsonl FRAME_DIR"),
                                   (["import", "r.csv"], "kelmora import: the flight file to write is missing: "
                                                         "-o FLIGHT.csv"),
                                   (["live", "--log", "x.jsonl"], "kelmora live: no source of rows"),
                                   (["live", "--stdin", "--listen", "udp:5505"], "kelmora live: one source of rows"),
                                   (["fly", "a.csv", "--log", "x", "--log", "y"], "kelmora fly: --log is given twice"),
                                   (["fly", "a.csv", "--cell-rows", "2"], "kelmora fly: --cell-rows is the envelope "
                                                                          "sweep's")):
            with self.subTest(arguments):
                done = kelmora(*arguments)
                self.assertEqual(done.returncode, 2, done.stderr)
                self.assertTrue(done.stderr.startswith(message) and done.stderr.count("\n") == 1, done.stderr)


def readme_blocks():
    """The README's indented blocks, each with its lines joined."""
    blocks, block = [], []
    with open(os.path.join(ROOT, "README.md"), encoding="utf-8") as readme:
        lines = readme.read().split("\n")
    for line in lines + [""]:
        if line.startswith("    "):
            block.append(line)
        elif block:
            blocks.append(block)
            block = []
    return blocks


class Readme(unittest.TestCase):
    def test_each_verbs_synopsis_is_its_help(self):
        joined = [" ".join(" ".join(block).split()) for block in readme_blocks()]
        for verb, done in helps().items():
            with self.subTest(verb):
                self.assertTrue(synopsis(done.stdout) in joined, f"no block of its own in the README: "
                                                                  f"{synopsis(done.stdout)}")

    def test_the_readme_shows_no_option_that_a_verb_does_not_take(self):
        listed = {verb: options_of(done.stdout) for verb, done in helps().items()}
        for block in readme_blocks():
            for line in block:
                words = line.split()
                if len(words) < 2 or words[0] != "./kelmora" or words[1] not in listed:
                    continue
                # What follows --flightgear is fgfs's own.
                words = words[:words.index("--flightgear") + 1] if "--flightgear" in words else words
                for option in re.findall(r"(?<![\w-])(--?[a-z][a-z-]*)", " ".join(words[2:])):
                    with self.subTest(line=line.strip(), option=option):
                        self.assertIn(option, listed[words[1]])


if __name__ == "__main__":
    unittest.main()
