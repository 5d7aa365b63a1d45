#!/usr/bin/python3
"""The whole update of a simulated Kest I 1.3 with a real screen reader: Orca
speaking through speech-dispatcher into files (one per utterance, named by
the time it was said; no sound), the user's keys sent through AT-SPI
(Shift+Tab to UPDATE, Space, Space on the dialog's default "Oui"). Each line
of the road from the invitation on, the result included, must be spoken
within 2 s of its appearance in the pane, as the run log times it.

    orca_road.py <velandrix-updater>

Runs inside in-a11y-session.sh, with Debian's orca and speech-dispatcher."""

import glob
import os
import re
import subprocess
import sys
import tempfile
import time

import pyatspi
from gi.repository import GLib

UPDATER = sys.argv[1]
PATIENCE_S = 180
SPOKEN_WITHIN_S = 2.0
INVITATION = "Cliquez sur UPDATE pour installer la mise à jour du firmware v1.4"
RESULT = "Votre Velandrix est à jour"
HEARD = [INVITATION, "Effacement en cours...", "Programmation en cours...", "Controle en cours...",
         "mise à jour complete.", "Redemarrage en cours...", "Velandrix déconnecté",
         "Velandrix Kest I rev2 détecté (firmware v1.4)", "Numéro de série : 4B45535400000001", RESULT]
KEY_SHIFT_TAB, KEY_SPACE = 0xfe20, 0x20   # ISO_Left_Tab, space

work = tempfile.mkdtemp(prefix="orca-road-")
spoken_dir = f"{work}/spoken"
state = {"phase": "app?", "at": time.monotonic()}
problems = []


def speech_dispatcher():
    """speech-dispatcher on a socket of its own, saying everything into files."""
    config = f"{work}/speechd"
    os.makedirs(f"{config}/modules")
    os.makedirs(spoken_dir)
    with open(f"{config}/speechd.conf", "w") as conf:
        conf.write('AddModule "file" "sd_generic" "file.conf"\nDefaultModule file\nAudioOutputMethod "alsa"\n'
                   'LanguageDefaultModule "fr" "file"\nLanguageDefaultModule "en" "file"\n')
    with open(f"{config}/modules/file.conf", "w") as conf:
        conf.write(f'GenericExecuteSynth "printf %s \\\'$DATA\\\' > {spoken_dir}/$(date +%s.%N)"\n'
                   'GenericCmdDependency "printf"\n'
                   'AddVoice "fr" "MALE1" "fr"\nAddVoice "en" "MALE1" "en"\n'
                   'GenericLanguage "fr" "fr" "utf-8"\nGenericLanguage "en" "en" "utf-8"\n')
    # The modules open an audio output even when they play nothing: ALSA's null device.
    with open(f"{work}/.asoundrc", "w") as sound:
        sound.write("pcm.!default { type null }\nctl.!default { type hw card 0 }\n")
    socket = f"{work}/speechd.sock"
    server = subprocess.Popen(["speech-dispatcher", "-s", "-t", "0", "-C", config, "-c", "unix_socket",
                               "-S", socket, "-L", work], env=dict(os.environ, HOME=work),
                              stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    return server, f"unix_socket:{socket}"


def key(keysym):
    pyatspi.Registry.generateKeyboardEvent(keysym, None, pyatspi.KEY_SYM)


def the_app():
    for app in pyatspi.Registry.getDesktop(0):
        if app is not None and app.name == "velandrix-updater":
            return app
    return None


def find(accessible, role, name=None):
    for child in accessible:
        if child is None:
            continue
        if child.getRole() == role and (name is None or child.name == name):
            return child
        found = find(child, role, name)
        if found:
            return found
    return None


def run_log():
    logs = glob.glob(f"{work}/logs/*-velandrix-updater-*.log")
    if len(logs) != 1:
        return ""
    with open(logs[0], encoding="utf-8") as log:
        return log.read()


def step():
    try:
        return advance()
    except Exception as error:   # a widget gone while looked at: look again next time
        print(f"orca road: {error}", file=sys.stderr)
        return True


def advance():
    now = time.monotonic()
    if now - state["started"] > PATIENCE_S:
        problems.append(f"no result within {PATIENCE_S} s (phase {state['phase']})")
        pyatspi.Registry.stop()
        return False
    app = the_app()
    phase = state["phase"]
    if phase == "app?" and app:
        state["phase"] = "invited?"
    elif phase == "invited?" and f" {INVITATION}\n" in run_log():
        button = find(app, pyatspi.ROLE_PUSH_BUTTON)
        if button.getState().contains(pyatspi.STATE_ENABLED):
            key(KEY_SHIFT_TAB)
            state.update(phase="on UPDATE?", at=now)
    elif phase == "on UPDATE?":
        if find(app, pyatspi.ROLE_PUSH_BUTTON).getState().contains(pyatspi.STATE_FOCUSED):
            key(KEY_SPACE)
            state.update(phase="dialog?", at=now)
        elif now - state["at"] > 2:
            key(KEY_SHIFT_TAB)
            state["at"] = now
    elif phase == "dialog?":
        yes = find(app, pyatspi.ROLE_PUSH_BUTTON, "Oui")
        if yes and yes.getState().contains(pyatspi.STATE_FOCUSED) and now - state["at"] > 1:
            key(KEY_SPACE)   # after Orca has had time to read the dialog
            state.update(phase="result?", at=now)
    elif phase == "result?" and f" {RESULT}\n" in run_log():
        state.update(phase="settling", at=now)
    elif phase == "settling" and now - state["at"] > 2 * SPOKEN_WITHIN_S:
        pyatspi.Registry.stop()
        return False
    return True


def seconds_of_day(clock):
    hours, minutes, seconds = clock.split(":")
    return int(hours) * 3600 + int(minutes) * 60 + float(seconds)


def words(text):
    return re.sub(r"\W+", " ", text).strip().lower()


def main():
    server, address = speech_dispatcher()
    environment = dict(os.environ, VELANDRIX_SIMULATOR="app-1.3,usb=fs", VELANDRIX_SIM_STATE=f"{work}/kest1.state",
                       VELANDRIX_LOG_DIR=f"{work}/logs", SPEECHD_ADDRESS=address, HOME=work)
    environment.pop("QT_QPA_PLATFORM", None)
    orca = subprocess.Popen(["orca", "--replace"], env=environment,
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    time.sleep(3)   # Orca registers its listeners before the window opens
    output = open(f"{work}/updater.out", "w")
    updater = subprocess.Popen([UPDATER], env=environment, stdout=output, stderr=subprocess.STDOUT)
    state["started"] = time.monotonic()
    GLib.timeout_add(100, step)
    try:
        pyatspi.Registry.start()
    finally:
        for program in (updater, orca, server):
            program.terminate()
            program.wait(10)

    appeared = []
    for match in re.finditer(r"^(\d\d:\d\d:\d\d\.\d\d\d) (.*)$", run_log(), re.MULTILINE):
        appeared.append((seconds_of_day(match.group(1)), match.group(2)))
    utterances = []
    for path in sorted(glob.glob(f"{spoken_dir}/*")):
        with open(path, encoding="utf-8", errors="replace") as said:
            at = time.localtime(float(os.path.basename(path)))
            fraction = float(os.path.basename(path)) % 1
            utterances.append((at.tm_hour * 3600 + at.tm_min * 60 + at.tm_sec + fraction, words(said.read())))
    start = next((i for i, (_, line) in enumerate(appeared) if line == INVITATION), len(appeared))
    # The pane's lines; the log's own marks and repeat counts aside.
    road = [(at, line) for at, line in appeared[start:] if not line.startswith(("[", "("))]
    check_lines = [line for _, line in road]
    if check_lines[:len(HEARD)] != HEARD:
        problems.append(f"the road: {check_lines}")
    delays = []
    next_utterance = 0
    for shown_at, line in road[:len(HEARD)]:
        heard = next((i for i in range(next_utterance, len(utterances))
                      if words(line) in utterances[i][1] and utterances[i][0] >= shown_at - 0.05), None)
        if heard is None:
            problems.append(f"{line!r} never spoken after it appeared")
            continue
        delay = utterances[heard][0] - shown_at
        delays.append(delay)
        if delay > SPOKEN_WITHIN_S:
            problems.append(f"{line!r} spoken {delay:.3f} s after it appeared")
        next_utterance = heard if words(line) != utterances[heard][1] else heard + 1
    if delays:
        print(f"orca road: {len(delays)} lines spoken, delay max {max(delays):.3f} s, "
              f"median {sorted(delays)[len(delays) // 2]:.3f} s, {len(utterances)} utterances in all")
    for problem in problems:
        print(f"PROBLEM: {problem}", file=sys.stderr)
    if problems:
        print(f"(what was said and the logs: {work})", file=sys.stderr)
    return 1 if problems else 0


sys.exit(main())
