"""The launcher's outputs, each made by a maker in three steps: it starts
before the first update, is given the host's records in turn, a block of
them at a time (`add`, see records.Records), and `finish` makes the output,
ready to be put in place with the others. One loop feeds them all, in one
pass over the records.

- A copy (the log, the trace, a directory of frames or sounds) is made of
  files the host wrote; it reads no record and is copied whole at the end.
- A stream (the cockpit audio, the review page) is written into its
  output's temporary file as the records come.
- A drawing (the plot, the gauge picture) gathers what it needs and is
  drawn whole at the end.

A maker that fails drops out with its reason and the others go on.
"""
import os
import time

from . import ToolError
from .output_file import DirectoryOutput, directory_files
from .records import FOLLOW_S, count_records, read_blocks


class Copy:
    """An output that is a file or a directory of the host's, copied whole;
    `files` gives a directory's files as DirectoryOutput.fill_with takes
    them."""
    reads_records = False

    def __init__(self, output, source, files=directory_files):
        self.output, self.source, self.files = output, source, files

    def add(self, records):
        pass

    def finish(self):
        if isinstance(self.output, DirectoryOutput):
            self.output.fill_with(self.files(self.source))
        else:
            self.output.copy_from(self.source, place=False)

    def abandon(self):
        self.output.discard()


class Stream:
    """An output written as the records come: `start(file)` gives what adds
    each record and finishes writing."""
    reads_records = True

    def __init__(self, output, start):
        self.output = output
        self.file = output.open()
        try:
            self.writer = start(self.file)
        except BaseException:
            self.abandon()
            raise

    def add(self, records):
        self.writer.add(records)

    def finish(self):
        self.writer.finish()
        self.output.finish(self.file)
        self.file = None

    def abandon(self):
        if self.file is not None:
            self.output.abandon(self.file)
            self.file = None


class Drawing:
    """An output drawn whole at the end: `drawing` adds each block of
    records, and its finish() gives the output's bytes."""
    reads_records = True

    def __init__(self, output, drawing, finish=None):
        self.output, self.drawing = output, drawing
        self.draw = finish or drawing.finish

    def add(self, records):
        self.drawing.add(records)

    def finish(self):
        self.output.write([self.draw()], place=False)

    def abandon(self):
        self.output.discard()


def failure(output, error):
    """The message for an output that could not be made, naming its path."""
    if isinstance(error, OSError):
        return output.problem(error.strerror)
    if not str(error).startswith(output.path):
        return f"{output.path}: cannot make the {output.what}: {error}"
    return str(error)


def make_all(makers, records, check_flown, watchers=(), ended=None):
    """Feeds the host's records (the file `records`) to the makers, checks
    with check_flown(count) that the whole flight is in them, and finishes
    every maker. Returns the outputs made and the failures, in the makers'
    order. check_flown raises ToolError for a run that ended early: then no
    output is made. `watchers` see the records first, and are finished
    first: what a run notes of its own in the same pass (each has add() and
    finish()); a fault of theirs is the run's. ended: for records the host
    is still writing, whether it has ended (see records.read_blocks); the
    makers then work as it flies, and check_flown comes once it has ended."""
    failures, failed = [], set()

    def fail(maker, error):
        failures.append(failure(maker.output, error))
        failed.add(maker)
        maker.abandon()

    try:
        if not os.path.exists(records):
            check_flown(0)  # a host that ended before it began
        readers = [maker for maker in makers if maker.reads_records]
        if readers or watchers:
            flown = 0
            try:
                for block in read_blocks(records, ended):
                    for watcher in watchers:
                        for record in block:
                            watcher.add(record)
                    for maker in readers:
                        if maker not in failed:
                            try:
                                maker.add(block)
                            except (ToolError, OSError) as error:
                                fail(maker, error)
                    flown += len(block)
            except ToolError:
                check_flown(flown)  # records cut short: a host that ended before the flight was flown
                raise
        else:
            while ended is not None and not ended():
                time.sleep(FOLLOW_S)
            flown = count_records(records)
        check_flown(flown)
        for watcher in watchers:
            watcher.finish()
        made = []
        for maker in makers:
            if maker in failed:
                continue
            try:
                maker.finish()
                made.append(maker.output)
            except (ToolError, OSError) as error:
                fail(maker, error)
    except BaseException:
        for maker in makers:
            if maker not in failed:
                maker.abandon()
        raise
    return made, failures
