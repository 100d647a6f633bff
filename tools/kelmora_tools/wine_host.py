"""What every run of kelmora-host.exe under scripts/wine-run shares, for the
launcher and the envelope sweeps alike."""
import os

# The recording DirectSound beside the host comes before Wine's own; Wine's
# .NET and HTML engines and its menu builder are never wanted.
DLL_OVERRIDES = "dsound=n,b;mscoree,mshtml=;winemenubuilder.exe=d"


def host_environment():
    """The environment of a run of the host."""
    env = dict(os.environ, WINEDLLOVERRIDES=DLL_OVERRIDES)
    # Wine keeps its server's directory in TMPDIR: with the user's own,
    # every TMPDIR would start a server of its own that outlives the run.
    env.pop("TMPDIR", None)
    return env
