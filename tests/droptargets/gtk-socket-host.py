#!/usr/bin/env python3
# A GTK 3 window that embeds another program's X window as a plug-in host does: a socket fills
# the window, beside one text field of the host's own. Prints "socket <window id>" once the
# socket is on the screen, then each text the host's field holds after a change ("host <text>").
#
#   gtk-socket-host.py X Y WIDTH HEIGHT
import sys

import gi

gi.require_version("Gtk", "3.0")
from gi.repository import GLib, Gtk  # noqa: E402

x, y, width, height = (int(v) for v in sys.argv[1:5])
window = Gtk.Window(title="Socket host")
window.move(x, y)
window.set_default_size(width, height)
box = Gtk.Box(orientation=Gtk.Orientation.VERTICAL)
field = Gtk.Entry()
field.connect("changed", lambda entry: print("host " + entry.get_text(), flush=True))
socket = Gtk.Socket()
socket.set_can_focus(True)
box.pack_start(field, False, False, 0)
box.pack_start(socket, True, True, 0)
window.add(box)
window.connect("destroy", Gtk.main_quit)
window.show_all()
GLib.timeout_add(300, lambda: print("socket %d" % socket.get_id(), flush=True) and False)
Gtk.main()
