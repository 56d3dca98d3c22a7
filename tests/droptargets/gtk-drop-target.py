#!/usr/bin/env python3
# A GTK 3 window that takes dropped files as a GTK file manager does: it accepts "text/uri-list"
# for Copy, Move and Link, prints the actions the source offers, answers with an action, and on
# the drop does that action with each file into its folder (Move renames the file there, Copy
# copies its bytes, Link makes a symbolic link).
#
#   gtk-drop-target.py X Y WIDTH HEIGHT FOLDER MODE
#
# MODE is "suggested" (the action the source suggests, as GTK's own default handling takes it),
# "prefer-move" (Move whenever it is offered, as a file manager within one file system) or
# "insist-move" (Move, offered or not: GTK passes the answer on as it is). It prints
# "ready" once the window is mapped, then "offered <actions>" and "answered <action>" at the first
# position, and at the drop one "uri <uri>" per file, then "dropped <action>", and quits.
import os
import shutil
import sys
import urllib.parse

import gi

gi.require_version("Gdk", "3.0")
gi.require_version("Gtk", "3.0")
from gi.repository import GLib, Gdk, Gtk  # noqa: E402

NAMES = [(Gdk.DragAction.COPY, "copy"), (Gdk.DragAction.MOVE, "move"), (Gdk.DragAction.LINK, "link"),
         (Gdk.DragAction.ASK, "ask"), (Gdk.DragAction.PRIVATE, "private")]
reported = False


def names(actions):
    listed = [name for action, name in NAMES if actions & action]
    return ",".join(listed) if listed else "none"


def choose(context):
    if mode == "insist-move" or (mode == "prefer-move" and context.get_actions() & Gdk.DragAction.MOVE):
        return Gdk.DragAction.MOVE
    return context.get_suggested_action()


def motion(widget, context, x, y, time):
    global reported
    action = choose(context)
    if not reported:
        reported = True
        print("offered " + names(context.get_actions()), flush=True)
        print("answered " + names(action), flush=True)
    Gdk.drag_status(context, action, time)
    return True


def dropped(widget, context, x, y, data, info, time):
    action = context.get_selected_action()
    for uri in data.get_uris():
        print("uri " + uri, flush=True)
        source = urllib.parse.unquote_to_bytes(urllib.parse.urlsplit(uri).path)
        target = os.path.join(folder, os.path.basename(source))
        if action == Gdk.DragAction.MOVE:
            shutil.move(source, target)
        elif action == Gdk.DragAction.LINK:
            os.symlink(source, target)
        else:
            shutil.copyfile(source, target)
    print("dropped " + names(action), flush=True)
    Gtk.drag_finish(context, True, False, time)
    GLib.idle_add(Gtk.main_quit)


x, y, width, height = (int(v) for v in sys.argv[1:5])
folder = os.fsencode(sys.argv[5])
mode = sys.argv[6]
window = Gtk.Window(title="GTK drop target")
window.move(x, y)
window.set_default_size(width, height)
window.drag_dest_set(Gtk.DestDefaults.ALL, [Gtk.TargetEntry.new("text/uri-list", 0, 0)],
                     Gdk.DragAction.COPY | Gdk.DragAction.MOVE | Gdk.DragAction.LINK)
window.connect("drag-motion", motion)
window.connect("drag-data-received", dropped)
window.connect("destroy", Gtk.main_quit)


def mapped(widget, event):
    GLib.timeout_add(200, lambda: print("ready", flush=True) and False)
    return False


window.connect("map-event", mapped)
window.show_all()
Gtk.main()
