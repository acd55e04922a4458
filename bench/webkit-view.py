#!/usr/bin/python3
"""Shows one address in a WebKitGTK view the way the program does without a GPU
(hardware acceleration off), for the eye's CPU measurement.

    webkit-view.py URL [--reduced] [--minimize]

--reduced turns GTK animations off, which the page sees as prefers-reduced-motion.
--minimize iconifies the window once the page has loaded.
Needs an X display (run under xvfb-run) and the WebKit2 4.1 introspection data.
"""
import sys

import gi

gi.require_version("Gtk", "3.0")
gi.require_version("WebKit2", "4.1")
from gi.repository import GLib, Gtk, WebKit2  # noqa: E402


def main():
    args = sys.argv[1:]
    if not args:
        print(__doc__)
        return 2
    url = args[0]
    settings = Gtk.Settings.get_default()
    if "--reduced" in args:
        settings.set_property("gtk-enable-animations", False)

    window = Gtk.Window(title="eye bench")
    window.set_default_size(1280, 780)
    view = WebKit2.WebView()
    ws = view.get_settings()
    ws.set_hardware_acceleration_policy(WebKit2.HardwareAccelerationPolicy.NEVER)
    window.add(view)
    window.connect("destroy", Gtk.main_quit)

    def loaded(_view, event):
        if event == WebKit2.LoadEvent.FINISHED and "--minimize" in args:
            GLib.timeout_add(500, lambda: window.iconify() and False)

    view.connect("load-changed", loaded)
    view.load_uri(url)
    window.show_all()
    Gtk.main()
    return 0


if __name__ == "__main__":
    sys.exit(main())
