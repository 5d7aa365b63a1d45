#!/usr/bin/python3
"""The whole update of a simulated Kest I 1.3 with a real screen reader: Orca
speaking through speech-dispatcher into files (one per utterance, named by
the time it was said; no sound), the user's keys sent through AT-SPI
(Shift+Tab to UPDATE, Space, Space on the dialog's default "Oui"). Each line
of the road from the invitation on, the result included, must be told to
Orca (the focused widget's description, as Orca 43 hears it) within 1 s of
its appearance in the pane, as the run log times it, and spoken after. On a
quiet machine Orca speaks each within 2 s, which the output counts; Orca's
own pace sets the rest, and a loaded machine has made it 6 s late, so the
test fails only past 10 s: a flooded Orca falls tens of seconds behind.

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

from window_road import INVITATION, RESULT, drive, find, the_app, updater_environment, verdict

UPDATER = sys.argv[1]
PATIENCE_S = 180
ORCA_START_S = 60
TOLD_WITHIN_S = 1.0
SPOKEN_WITHIN_S = 2.0      # on a quiet machine
SPOKEN_AT_THE_LATEST_S = 10.0
HEARD = [INVITATION, "Effacement en cours...", "Programmation en cours...", "Controle en cours...",
         "mise à jour complete.", "Redemarrage en cours...", "Velandrix déconnecté",
         "Velandrix Kest I rev2 détecté (firmware v1.4)", "Numéro de série : 4B45535400000001", RESULT]
KEY_SHIFT_TAB, KEY_SPACE = 0xfe20, 0x20   # ISO_Left_Tab, space

work = tempfile.mkdtemp(prefix="orca-road-")
spoken_dir = f"{work}/spoken"
state = {"phase": "app?", "at": time.monotonic()}
problems = []
told = []   # (seconds of the day, description): nothing is asked of the bus while listening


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


def seconds_of_day_at(epoch):
    at = time.localtime(epoch)
    return at.tm_hour * 3600 + at.tm_min * 60 + at.tm_sec + epoch % 1


def listen(event):
    if isinstance(event.any_data, str):
        told.append((seconds_of_day_at(time.time()), event.any_data))


def orca_has_spoken():
    """Orca's first words ("Screen reader on.") come once its listeners are
    registered, and the window must not open before."""
    deadline = time.monotonic() + ORCA_START_S
    while not os.listdir(spoken_dir):
        if time.monotonic() > deadline:
            return False
        time.sleep(0.1)
    return True


def key(keysym):
    pyatspi.Registry.generateKeyboardEvent(keysym, None, pyatspi.KEY_SYM)


def run_log():
    logs = glob.glob(f"{work}/logs/*-velandrix-updater-*.log")
    if len(logs) != 1:
        return ""
    with open(logs[0], encoding="utf-8") as log:
        return log.read()


def advance():
    now = time.monotonic()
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
        return False
    return True


def seconds_of_day(clock):
    hours, minutes, seconds = clock.split(":")
    return int(hours) * 3600 + int(minutes) * 60 + float(seconds)


def words(text):
    return re.sub(r"\W+", " ", text).strip().lower()


def main():
    server, address = speech_dispatcher()
    environment = updater_environment(work, SPEECHD_ADDRESS=address, HOME=work)
    with open(f"{work}/orca.out", "w") as output:
        orca = subprocess.Popen(["orca", "--replace"], env=environment, stdout=output, stderr=subprocess.STDOUT)
    if not orca_has_spoken():
        problems.append(f"Orca said nothing within {ORCA_START_S} s of its start")
    pyatspi.Registry.registerEventListener(listen, "object:property-change:accessible-description")
    drive(UPDATER, environment, work, advance, state, problems, name="orca road", period_ms=100,
          patience_s=PATIENCE_S, also_ending=(orca, server))

    appeared = []
    for match in re.finditer(r"^(\d\d:\d\d:\d\d\.\d\d\d) (.*)$", run_log(), re.MULTILINE):
        appeared.append((seconds_of_day(match.group(1)), match.group(2)))
    utterances = []
    for path in sorted(glob.glob(f"{spoken_dir}/*")):
        with open(path, encoding="utf-8", errors="replace") as said:
            utterances.append((seconds_of_day_at(float(os.path.basename(path))), words(said.read())))
    start = next((i for i, (_, line) in enumerate(appeared) if line == INVITATION), len(appeared))
    # The pane's lines; the log's own marks and repeat counts aside.
    road = [(at, line) for at, line in appeared[start:] if not line.startswith(("[", "("))]
    check_lines = [line for _, line in road]
    if check_lines[:len(HEARD)] != HEARD:
        problems.append(f"the road: {check_lines}")
    told_delays, delays = [], []
    next_utterance = 0
    for shown_at, line in road[:len(HEARD)]:
        told_at = next((at for at, text in told if line in text and at >= shown_at - 0.05), None)
        if told_at is None or told_at - shown_at > TOLD_WITHIN_S:
            problems.append(f"{line!r} not told to Orca within {TOLD_WITHIN_S} s of its appearance")
        else:
            told_delays.append(told_at - shown_at)
        heard = next((i for i in range(next_utterance, len(utterances))
                      if words(line) in utterances[i][1] and utterances[i][0] >= shown_at - 0.05), None)
        if heard is None:
            problems.append(f"{line!r} never spoken after it appeared")
            continue
        delay = utterances[heard][0] - shown_at
        delays.append(delay)
        if delay > SPOKEN_AT_THE_LATEST_S:
            problems.append(f"{line!r} spoken {delay:.3f} s after it appeared")
        next_utterance = heard if words(line) != utterances[heard][1] else heard + 1
    if delays:
        print(f"orca road: {len(delays)} lines spoken, {sum(d <= SPOKEN_WITHIN_S for d in delays)} within "
              f"{SPOKEN_WITHIN_S:.0f} s, delay max {max(delays):.3f} s, median {sorted(delays)[len(delays) // 2]:.3f} s, "
              f"{len(utterances)} utterances in all; told within {max(told_delays, default=0):.3f} s; "
              f"load {os.getloadavg()[0]:.1f} on {os.cpu_count()} cores")
    return verdict(problems, work, "what was said and the logs")


sys.exit(main())
