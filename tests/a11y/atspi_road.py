#!/usr/bin/python3
"""The whole update of a simulated Kest I 1.3 driven through AT-SPI alone, as a
screen reader's user does it, and what assistive technology is told on the way:
the widgets' names and descriptions, each line of the log pane announced within
a second of its appearance, once and in order, the invitation and the result
as such, and the progress bar's value at a person's pace.

    atspi_road.py <velandrix-updater> announcement|description

"announcement" listens as newer screen readers do (the announcement event);
"description" as Orca before 45 does (a change of the focused object's
description). Runs inside in-a11y-session.sh. Debian's pyatspi is for
/usr/bin/python3."""

import sys
import tempfile
import time

import pyatspi

from window_road import INVITATION, RESULT, descendants, drive, the_app, updater_environment, verdict

UPDATER, WAY = sys.argv[1], sys.argv[2]
PATIENCE_S = 150
LATENCY_S = 1.0
MOST_PROGRESS_EVENTS = 40

WINDOW = ("Mise à jour du Velandrix Kest I, Velandrix updater V1.0",
          "Trouve le Velandrix Kest I branché en USB et, s'il a un firmware plus ancien que le v1.4 de ce "
          "programme, l'installe après confirmation. Chaque étape s'écrit dans le journal et est annoncée.")
BUTTON = ("UPDATE : installer le firmware",
          "Installe le firmware v1.4 sur le Velandrix Kest I, après confirmation. Disponible quand le "
          "Velandrix est prêt en mode de mise à jour.")
BAR = ("Progression de la mise à jour",
       "Avancement de l'effacement, de l'écriture et du contrôle du firmware v1.4 dans le Velandrix.")
PANE = ("Journal de la mise à jour",
        "Une ligne par étape : recherche du Velandrix, détection, mise à jour et résultat. Chaque nouvelle "
        "ligne est annoncée.")
DIALOG = ("Confirmation de la mise à jour",
          "Installer le firmware v1.4 sur le Velandrix Kest I ? Oui lance la mise à jour, Non l'annule.")
YES = ("Oui", "Lance la mise à jour : le Velandrix est effacé, puis reçoit le firmware v1.4.")
NO = ("Non", "Annule : rien n'est envoyé au Velandrix.")
QUESTION = ("Voulez-vous effectuer la mise à jour ?", "")

INSTRUCTIONS = {"Connecter votre Velandrix par USB.", "   et appuyez sur la touche FIRE pour activer l'écran.",
                "NOTE :", "Si votre Velandrix utilise un firmware en version 1.3 et inférieur",
                "   maintenez les touches [+] et [-]", "   jusqu'à l'apparition du logo USB."}
ROAD = ["Velandrix Kest I rev2 détecté (firmware v1.3)", "Activation du mode de mise à jour...",
        "Velandrix déconnecté", "Velandrix Kest I rev2 détecté (firmware v1.3)", INVITATION,
        "Effacement en cours...", "Programmation en cours...", "Controle en cours...", "mise à jour complete.",
        "Redemarrage en cours...", "Velandrix déconnecté", "Velandrix Kest I rev2 détecté (firmware v1.4)",
        "Numéro de série : 4B45535400000001", RESULT]
POLITE, ASSERTIVE = 1, 2

problems = []
events = []   # (time, type, any_data, detail1, source): nothing is asked of the bus while listening
state = {"phase": "start", "app": None, "widgets": {}, "pressed_at": None, "done_at": None, "end": {}}


def check(condition, text):
    if not condition:
        problems.append(text)


def listen(event):
    events.append((time.monotonic(), event.type, event.any_data, event.detail1, event.source))


def check_named(accessible, expected, what):
    check((accessible.name, accessible.description) == expected,
          f"{what}: ({accessible.name!r}, {accessible.description!r}) instead of {expected!r}")


def advance():
    now = time.monotonic()
    if state["phase"] == "start":
        app = the_app()
        frames = [child for child in app if child is not None] if app else []
        if not frames:
            return True
        window = frames[0]
        widgets = {"window": window, "button": descendants(window, pyatspi.ROLE_PUSH_BUTTON)[0],
                   "bar": descendants(window, pyatspi.ROLE_PROGRESS_BAR)[0],
                   "pane": descendants(window, pyatspi.ROLE_TEXT)[0]}
        state.update(app=app, widgets=widgets, phase="invited?")
        check_named(window, WINDOW, "window")
        check_named(widgets["button"], BUTTON, "UPDATE")
        check_named(widgets["bar"], BAR, "progress bar")
        check_named(widgets["pane"], PANE, "log pane")
    elif state["phase"] == "invited?":
        button = state["widgets"]["button"]
        if any(kind.startswith("object:text-changed:insert") and INVITATION in str(data)
               for _, kind, data, _, _ in events) and button.getState().contains(pyatspi.STATE_ENABLED):
            button.queryAction().doAction(0)
            state.update(phase="dialog?", pressed_at=now)
    elif state["phase"] == "dialog?":
        dialogs = [child for child in state["app"] if child is not None and child.name == DIALOG[0]]
        if dialogs:
            dialog = dialogs[0]
            check_named(dialog, DIALOG, "dialog")
            buttons = {button.name: button for button in descendants(dialog, pyatspi.ROLE_PUSH_BUTTON)}
            check_named(buttons["Oui"], YES, "Oui")
            check_named(buttons["Non"], NO, "Non")
            labels = descendants(dialog, pyatspi.ROLE_LABEL)
            check(any((label.name, label.description) == QUESTION for label in labels),
                  f"the question: {[(label.name, label.description) for label in labels]}")
            buttons["Oui"].queryAction().doAction(0)
            state["phase"] = "result?"
    elif state["phase"] == "result?":
        if any(kind.startswith("object:text-changed:insert") and RESULT in str(data) for _, kind, data, _, _ in events):
            state.update(phase="settling", done_at=now)
    elif state["phase"] == "settling" and now - state["done_at"] > 2 * LATENCY_S:
        return False
    return True


def note_the_end():
    pane, bar = state["widgets"].get("pane"), state["widgets"].get("bar")
    state["end"] = {"bar value": bar.queryValue().currentValue if bar else None,
                    "pane focused": pane.getState().contains(pyatspi.STATE_FOCUSED) if pane else False}


def lines_of(text):
    # A new paragraph comes as the paragraph separator.
    return [line for line in str(text).replace("\u2029", "\n").split("\n") if line]


def main():
    work = tempfile.mkdtemp(prefix="atspi-road-")
    told_kind = "object:announcement" if WAY == "announcement" else "object:property-change:accessible-description"
    for kind in ("object:text-changed:insert", "object:property-change:accessible-value", told_kind):
        pyatspi.Registry.registerEventListener(listen, kind)
    drive(UPDATER, updater_environment(work), work, advance, state, problems, name="atspi road", period_ms=50,
          patience_s=PATIENCE_S, at_the_end=note_the_end)
    pane, bar = state["widgets"].get("pane"), state["widgets"].get("bar")

    appeared = [(at, line) for at, kind, data, _, source in events
                if kind.startswith("object:text-changed:insert") and source == pane
                for line in lines_of(data) if line not in INSTRUCTIONS]
    # Qt's own description changes carry the object, not a text; a widget's
    # own description comes back as the focus leaves it.
    own_descriptions = {description for _, description in (WINDOW, BUTTON, BAR, PANE)}
    told = [(at, line, detail, data) for at, kind, data, detail, _ in events
            if kind == told_kind and isinstance(data, str) and data not in own_descriptions for line in lines_of(data)]
    check([line for _, line in appeared] == ROAD, f"the pane's lines: {[line for _, line in appeared]}")
    # Told on the focused widget, a line that comes before the window has the
    # focus (a loaded machine's window manager gives it late) has nothing to
    # be told on, and Orca speaks no window that is not active: the road is
    # told from the invitation at the latest.
    untold = len(appeared) - len(told) if WAY == "description" else 0
    told_road = [line for _, line, _, _ in told]
    check(0 <= untold <= ROAD.index(INVITATION) and told_road == [line for _, line in appeared[untold:]],
          f"told {[line for _, line, _, _ in told]} for the pane's {[line for _, line in appeared]}")
    appeared = appeared[max(untold, 0):]
    latencies = []
    for (shown_at, line), (told_at, _, detail, text) in zip(appeared, told):
        latencies.append(told_at - shown_at)
        check(0 <= told_at - shown_at <= LATENCY_S, f"{line!r} told {told_at - shown_at:.3f} s after it appeared")
        if WAY == "announcement":
            # The lines said with the invitation or the result are said as they are.
            wanted = ASSERTIVE if INVITATION in text or RESULT in text else POLITE
            check(detail == wanted, f"{line!r} told with politeness {detail}, not {wanted}")
    values = [data for _, kind, data, _, source in events if kind.endswith("accessible-value") and source == bar]
    check(3 <= len(values) <= MOST_PROGRESS_EVENTS, f"{len(values)} progress events")
    check(state["end"].get("bar value") == 32768, f"the bar ends at {state['end'].get('bar value')}")
    if WAY == "description":
        check(state["end"].get("pane focused"), "the focus left the log pane")
    if latencies:
        print(f"atspi road ({WAY}): {len(told)} lines told, latency max {max(latencies):.3f} s, "
              f"median {sorted(latencies)[len(latencies) // 2]:.3f} s; {len(values)} progress events")
    return verdict(problems, work, "the updater's output and log")


sys.exit(main())
