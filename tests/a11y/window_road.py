"""What the roads through the window share: the updater started on a
simulated Kest I 1.3, found on the accessibility bus, and driven one step at
a time from AT-SPI's own loop until the road ends or its patience runs out."""

import os
import subprocess
import sys
import time

import pyatspi
from gi.repository import GLib

INVITATION = "Cliquez sur UPDATE pour installer la mise à jour du firmware v1.4"
RESULT = "Votre Velandrix est à jour"


def the_app():
    for app in pyatspi.Registry.getDesktop(0):
        if app is not None and app.name == "velandrix-updater":
            return app
    return None


def descendants(accessible, role, name=None):
    """Depth first, as a screen reader walks them."""
    found = []
    for child in accessible:
        if child is None:
            continue
        if child.getRole() == role and (name is None or child.name == name):
            found.append(child)
        found += descendants(child, role, name)
    return found


def find(accessible, role, name=None):
    return next(iter(descendants(accessible, role, name)), None)


def updater_environment(work, **settings):
    """A Kest I 1.3 at full-speed timing, its state and the run log in `work`."""
    environment = dict(os.environ, VELANDRIX_SIMULATOR="app-1.3,usb=fs", VELANDRIX_SIM_STATE=f"{work}/kest1.state",
                       VELANDRIX_LOG_DIR=f"{work}/logs", **settings)
    environment.pop("QT_QPA_PLATFORM", None)
    return environment


def drive(updater, environment, work, advance, state, problems, *, name, period_ms, patience_s,
          at_the_end=lambda: None, also_ending=()):
    """Starts the updater and calls advance() every `period_ms` until it
    returns False; `at_the_end` runs while the updater is still there.
    `state["phase"]` names where a road that ran out of time stood."""
    with open(f"{work}/updater.out", "w") as output:
        program = subprocess.Popen([updater], env=environment, stdout=output, stderr=subprocess.STDOUT)
    started = time.monotonic()

    def step():
        if time.monotonic() - started > patience_s:
            problems.append(f"no result within {patience_s} s (phase {state['phase']})")
            pyatspi.Registry.stop()
            return False
        try:
            going_on = advance()
        except Exception as error:   # a widget gone while looked at: look again next time
            print(f"{name}: {error}", file=sys.stderr)
            return True
        if not going_on:
            pyatspi.Registry.stop()
        return going_on

    GLib.timeout_add(period_ms, step)
    try:
        pyatspi.Registry.start()
        at_the_end()
    finally:
        for ending in (program, *also_ending):
            ending.terminate()
            ending.wait(10)


def verdict(problems, work, what_is_kept):
    for problem in problems:
        print(f"PROBLEM: {problem}", file=sys.stderr)
    if problems:
        print(f"({what_is_kept}: {work})", file=sys.stderr)
    return 1 if problems else 0
