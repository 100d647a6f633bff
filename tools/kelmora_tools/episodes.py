"""Episodes: a run of plays of the same sound, each within EPISODE_GAP_S of
the one before, told as one ("don't sink x41"). A busy flight says the same
callout hundreds of times while one condition holds; drawn or listed play by
play, it is a wall that no one reads. The review page and the flight plot
both draw and list these episodes, so they are made here once."""

# A condition that holds repeats its callout every 26 to 37 updates (1.4 to
# 2 s at 18 a second); a gap of this many seconds means it had stopped.
EPISODE_GAP_S = 5.0

# What the pilot hears, by the sound's resource name, in the gauge's load order.
SPOKEN = {
    "SINKRATE": "sink rate",
    "PULLUP": "pull up",
    "DONTSINK": "don't sink",
    "GEAR": "too low, gear",
    "FLAPS": "too low, flaps",
    "TOLOTERRAIN": "too low, terrain",
    "GLIDESLOPE": "glideslope",
    "GLIDESLOPELOUD": "glideslope (loud)",
    "KLICK1": "click",
}


def spoken(name):
    return SPOKEN.get(name, name)


class Episodes:
    """Gathers the plays of a flight, in timeline order (add each line's
    plays), into episodes: [name, first index, last index, plays], in the
    order they begin. Every play the log lists counts, so that the counts
    are the log's."""

    def __init__(self, rate):
        self.gap = EPISODE_GAP_S * rate   # in lines of the timeline
        self.episodes = []
        self.open = {}                    # name -> its latest episode

    def add(self, index, plays):
        for name in plays:
            episode = self.open.get(name)
            if episode is not None and index - episode[2] < self.gap:
                episode[2] = index
                episode[3] += 1
            else:
                self.open[name] = episode = [name, index, index, 1]
                self.episodes.append(episode)

    def label(self, episode):
        """An episode's name as the chart and the plot write it."""
        name, _, _, count = episode
        return spoken(name) if count == 1 else f"{spoken(name)} x{count}"
