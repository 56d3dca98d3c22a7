#!/usr/bin/env python3
# A Qt 5 window that takes dropped files as a Qt file manager does: it prints the actions the
# source offers, answers with an action, and on the drop does that action with each file into its
# folder (Move renames the file there, Copy copies its bytes, Link makes a symbolic link).
#
#   qt-drop-target.py X Y WIDTH HEIGHT FOLDER MODE
#
# MODE is "proposed" (the action Qt proposes for the keys held, as most Qt programs take it) or
# "prefer-move" (Move wherever Qt lets it, as a file manager within one file system; Qt itself
# turns an action the source does not offer into the proposed one). It prints "ready" once the window is drawn, then
# "offered <actions>" and "answered <action>" at the first position, and at the drop one
# "uri <uri>" per file, then "dropped <action>", and quits.
import os
import shutil
import sys
import urllib.parse

from PyQt5.QtCore import QTimer, Qt
from PyQt5.QtWidgets import QApplication, QWidget

NAMES = [(Qt.CopyAction, "copy"), (Qt.MoveAction, "move"), (Qt.LinkAction, "link")]


def names(actions):
    listed = [name for action, name in NAMES if int(actions) & int(action)]
    return ",".join(listed) if listed else "none"


class Target(QWidget):
    def __init__(self, folder, mode):
        super().__init__()
        self.folder = os.fsencode(folder)
        self.mode = mode
        self.setAcceptDrops(True)
        self.drawn = False
        self.reported = False
        self.setWindowTitle("Qt drop target")

    def paintEvent(self, event):
        if not self.drawn:
            self.drawn = True
            QTimer.singleShot(100, lambda: print("ready", flush=True))

    def choose(self, event):
        if self.mode == "prefer-move":
            return Qt.MoveAction
        return event.proposedAction()

    def answer(self, event):
        if not event.mimeData().hasUrls():
            return
        event.setDropAction(self.choose(event))
        event.accept()
        if not self.reported:
            self.reported = True
            print("offered " + names(event.possibleActions()), flush=True)
            print("answered " + names(event.dropAction()), flush=True)

    def dragEnterEvent(self, event):
        self.answer(event)

    def dragMoveEvent(self, event):
        self.answer(event)

    def dropEvent(self, event):
        event.setDropAction(self.choose(event))
        action = event.dropAction()
        for url in event.mimeData().urls():
            uri = bytes(url.toEncoded()).decode("ascii")
            print("uri " + uri, flush=True)
            source = urllib.parse.unquote_to_bytes(urllib.parse.urlsplit(uri).path)
            target = os.path.join(self.folder, os.path.basename(source))
            if action == Qt.MoveAction:
                shutil.move(source, target)
            elif action == Qt.LinkAction:
                os.symlink(source, target)
            else:
                shutil.copyfile(source, target)
        print("dropped " + names(action), flush=True)
        event.accept()
        QTimer.singleShot(0, QApplication.quit)


app = QApplication(sys.argv[:1])
x, y, width, height = (int(v) for v in sys.argv[1:5])
target = Target(sys.argv[5], sys.argv[6])
target.setGeometry(x, y, width, height)
target.show()
sys.exit(app.exec_())
