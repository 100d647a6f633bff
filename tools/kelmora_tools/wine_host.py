"""What every run of kelmora-host.exe under scripts/wine-run shares, for the
launcher and the envelope sweeps alike."""
import os
import re

# The recording DirectSound beside the host comes before Wine's own; Wine's
# .NET and HTML engines and its menu builder are never wanted.
DLL_OVERRIDES = "dsound=n,b;mscoree,mshtml=;winemenubuilder.exe=d"


def host_environment(gauge=None):
    """The environment of a run of the host; with the gauge's path, one that
    loads that module as it is, without first looking for a Wine builtin of
    its name (which costs each load of it a tenth of a millisecond)."""
    overrides = DLL_OVERRIDES
    name = os.path.basename(gauge or "")
    # Only a plain gauge's name: one that cannot say more to Wine than
    # itself, nor stand for one of Wine's own modules.
    if re.fullmatch(r"[A-Za-z0-9_.-]+\.gau", name, re.IGNORECASE):
        overrides += f";*{name}=n"
    env = dict(os.environ, WINEDLLOVERRIDES=overrides)
    # Wine keeps its server's directory in TMPDIR: with the user's own,
    # every TMPDIR would start a server of its own that outlives the run.
    env.pop("TMPDIR", None)
    return env
