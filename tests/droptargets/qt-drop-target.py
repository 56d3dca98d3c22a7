#!/usr/bin/env python3
# A Qt 5 window that takes dropped files as a Qt program does: it accepts a drag that carries
# file URLs and prints each dropped path on its own line, then "dropped", and quits.
#
#   qt-drop-target.py X Y WIDTH HEIGHT
#
# "ready" is printed once the window has been drawn on the screen.
import sys

from PyQt5.QtCore import QTimer, Qt
from PyQt5.QtWidgets import QApplication, QWidget


class Target(QWidget):
    def __init__(self):
        super().__init__()
        self.setAcceptDrops(True)
        self.drawn = False
        self.setWindowTitle("Qt drop target")

    def paintEvent(self, event):
        if not self.drawn:
            self.drawn = True
            QTimer.singleShot(100, lambda: print("ready", flush=True))

    def dragEnterEvent(self, event):
        if event.mimeData().hasUrls():
            event.acceptProposedAction()

    def dragMoveEvent(self, event):
        if event.mimeData().hasUrls():
            event.acceptProposedAction()

    def dropEvent(self, event):
        for url in event.mimeData().urls():
            print(url.toLocalFile(), flush=True)
        print("dropped", flush=True)
        event.acceptProposedAction()
        QTimer.singleShot(0, QApplication.quit)


app = QApplication(sys.argv[:1])
x, y, width, height = (int(v) for v in sys.argv[1:5])
target = Target()
target.setGeometry(x, y, width, height)
target.show()
sys.exit(app.exec_())
