#!/usr/bin/python3
"""Reads a running program's accessibility tree over AT-SPI, as a screen reader does.

Usage: atspi_tree.py APP_NAME PLAY_BUTTON_NAME SECONDS
Waits for the application on the accessibility bus, prints its tree as JSON lines
({"kind": "node", ...}), presses the button named PLAY_BUTTON_NAME through its AT-SPI
action, and prints every accessible-name change of a label during SECONDS
({"kind": "event", ...}); the last line is {"kind": "end"}. Exit code 2: no such
application within 20 seconds.
"""
import json
import sys
import time

import pyatspi
from gi.repository import GLib


def emit(obj):
    print(json.dumps(obj, ensure_ascii=False), flush=True)


def find_app(name, seconds):
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        desktop = pyatspi.Registry.getDesktop(0)
        for i in range(desktop.childCount):
            app = desktop.getChildAtIndex(i)
            if app is not None and app.name.lower() == name.lower():
                return app
        time.sleep(0.2)
    return None


def describe(acc, path):
    states = acc.getState()
    node = {
        "kind": "node",
        "path": path,
        "role": acc.getRoleName(),
        "name": acc.name,
        "description": acc.description,
        "focusable": states.contains(pyatspi.STATE_FOCUSABLE),
        "showing": states.contains(pyatspi.STATE_SHOWING),
        "children": acc.childCount,
        "labelled_by": [],
    }
    try:
        for rel in acc.getRelationSet():
            if rel.getRelationType() == pyatspi.RELATION_LABELLED_BY:
                node["labelled_by"] = [rel.getTarget(i).name for i in range(rel.getNTargets())]
    except Exception:  # objects may go while they are read
        pass
    try:
        value = acc.queryValue()
        node["value"] = value.currentValue
    except NotImplementedError:
        pass
    try:
        table = acc.queryTable()
        node["columns"] = table.nColumns
        node["rows"] = table.nRows
        cells = []
        for r in range(min(table.nRows, 3)):
            cell = table.getAccessibleAt(r, 0)
            cells.append(cell.name if cell is not None else None)
        node["first_cells"] = cells
    except NotImplementedError:
        pass
    return node


def walk(acc, path, found, depth=0):
    node = describe(acc, path)
    emit(node)
    if node["role"] == "push button" and acc.name == found["play_name"]:
        found["play"] = acc
    if node.get("columns") is not None:
        return  # a table's rows are read through its table interface
    for i in range(acc.childCount):
        child = acc.getChildAtIndex(i)
        if child is not None and depth < 12:
            walk(child, path + [i], found, depth + 1)


def main():
    app_name, play_name, seconds = sys.argv[1], sys.argv[2], float(sys.argv[3])
    app = find_app(app_name, 20)
    if app is None:
        emit({"kind": "end", "error": "application not found"})
        return 2
    time.sleep(0.5)  # the window's first layout
    found = {"play_name": play_name, "play": None}
    for i in range(app.childCount):
        walk(app.getChildAtIndex(i), [i], found)

    def on_name(event):
        try:
            role = event.source.getRoleName()
            name = event.source.name
        except Exception:
            return
        emit({"kind": "event", "type": event.type, "role": role, "name": name,
              "time": time.monotonic()})

    pyatspi.Registry.registerEventListener(on_name, "object:property-change:accessible-name")
    if found["play"] is not None:
        action = found["play"].queryAction()
        for i in range(action.nActions):
            if action.getName(i) in ("Press", "press", "click"):
                action.doAction(i)
                break
        else:
            action.doAction(0)
        emit({"kind": "pressed", "name": play_name})
    GLib.timeout_add(int(seconds * 1000), pyatspi.Registry.stop)
    pyatspi.Registry.start()
    emit({"kind": "end"})
    return 0


if __name__ == "__main__":
    sys.exit(main())
