#!/usr/bin/env python3
# A GTK 3 window that takes dropped files as a GTK program does: it accepts "text/uri-list" with
# Copy and prints each dropped path on its own line, then "dropped", and quits.
#
#   gtk-drop-target.py X Y WIDTH HEIGHT
#
# "ready" is printed once the window is mapped on the screen.
import sys

import gi

gi.require_version("Gdk", "3.0")
gi.require_version("Gtk", "3.0")
from gi.repository import GLib, Gdk, Gtk  # noqa: E402


def dropped(widget, context, x, y, data, info, time):
    for uri in data.get_uris():
        print(GLib.filename_from_uri(uri)[0], flush=True)
    print("dropped", flush=True)
    Gtk.drag_finish(context, True, False, time)
    GLib.idle_add(Gtk.main_quit)


x, y, width, height = (int(v) for v in sys.argv[1:5])
window = Gtk.Window(title="GTK drop target")
window.move(x, y)
window.set_default_size(width, height)
window.drag_dest_set(Gtk.DestDefaults.ALL, [Gtk.TargetEntry.new("text/uri-list", 0, 0)], Gdk.DragAction.COPY)
window.connect("drag-data-received", dropped)
window.connect("destroy", Gtk.main_quit)
def mapped(widget, event):
    GLib.timeout_add(200, lambda: print("ready", flush=True) and False)
    return False


window.connect("map-event", mapped)
window.show_all()
Gtk.main()
