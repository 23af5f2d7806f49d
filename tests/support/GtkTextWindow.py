# A GTK text field for text delivery to type into, GTK 3 or GTK 4 as asked:
# a text view, a one-line entry or a password entry with the focus, exposed
# over AT-SPI by GTK itself, a button below it; or ("button") a window whose
# focus is on a button and that takes no text. Speaks the protocol of the Qt
# text field child: prints {"ready": pid} once the field has the focus, then
# answers one JSON line per command read from standard input:
#   state          {"value": ..., "caret": n}
#   copy <text>    puts <text> on the clipboard, answers {"copied": true}
#   clipboard      {"clipboard": text or null}
#   blur           moves the focus to the button, answers {"blurred": true}
import argparse
import json
import os
import sys

import gi

parser = argparse.ArgumentParser()
parser.add_argument("--gtk", choices=["3", "4"], default="4")
parser.add_argument("--kind", choices=["view", "entry", "password", "button"], default="view")
parser.add_argument("--class", dest="window_class", default="CorvaneGtkField")
parser.add_argument("--text", default="")
args = parser.parse_args()

gi.require_version("Gtk", args.gtk + ".0")
gi.require_version("Gdk", args.gtk + ".0")
from gi.repository import Gdk, GLib, Gtk  # noqa: E402

GLib.set_prgname(args.window_class.lower())
gtk4 = args.gtk == "4"
if gtk4:
    Gtk.init()
else:
    Gdk.set_program_class(args.window_class)
    Gtk.init(sys.argv[:1])


def say(**line):
    print(json.dumps(line), flush=True)


window = Gtk.Window(title="GTK " + args.gtk + " field")
window.set_default_size(400, 200)
button = Gtk.Button(label="Other")
if args.kind == "button":
    field = button
elif args.kind == "view":
    field = Gtk.TextView()
    field.get_buffer().set_text(args.text)
    buffer = field.get_buffer()
    buffer.place_cursor(buffer.get_end_iter())
elif args.kind == "password" and gtk4:
    field = Gtk.PasswordEntry()
    field.set_text(args.text)
else:
    field = Gtk.Entry()
    field.set_text(args.text)
    if args.kind == "password":
        field.set_visibility(False)
box = Gtk.Box(orientation=Gtk.Orientation.VERTICAL)
if args.kind != "button":
    field.set_vexpand(True)
    box.append(field) if gtk4 else box.pack_start(field, True, True, 0)
box.append(button) if gtk4 else box.pack_start(button, False, False, 0)
if gtk4:
    window.set_child(box)
else:
    window.add(box)
    window.show_all()


def caret_to_end():
    # A GTK 3 entry selects all its text when it takes the focus: a
    # dictation would then replace what the user had typed.
    if args.kind in ("entry", "password"):
        field.set_position(-1)


window.present()
field.grab_focus()
caret_to_end()


def entry_text():
    return field.get_text()


def entry_caret():
    # A GTK 4 password entry is editable without a position of its own.
    return field.get_position() if hasattr(field, "get_position") else len(field.get_text())


def value_and_caret():
    if args.kind == "button":
        return None, 0
    if args.kind == "view":
        b = field.get_buffer()
        value = b.get_text(b.get_start_iter(), b.get_end_iter(), True)
        return value, b.get_iter_at_mark(b.get_insert()).get_offset()
    return entry_text(), entry_caret()


def clipboard():
    if gtk4:
        return Gdk.Display.get_default().get_clipboard()
    return Gtk.Clipboard.get(Gdk.SELECTION_CLIPBOARD)


def answer_clipboard():
    if not gtk4:
        say(clipboard=clipboard().wait_for_text())
        return

    def done(source, result):
        try:
            say(clipboard=source.read_text_finish(result))
        except GLib.Error:
            say(clipboard=None)

    clipboard().read_text_async(None, done)


def command(source, condition):
    line = sys.stdin.readline()
    if not line:
        loop.quit()
        return False
    line = line.rstrip("\n")
    if line == "state":
        value, caret = value_and_caret()
        say(value=value, caret=caret)
    elif line.startswith("copy "):
        if gtk4:
            clipboard().set(line[5:])
        else:
            clipboard().set_text(line[5:], -1)
            clipboard().store()
        say(copied=True)
    elif line == "clipboard":
        answer_clipboard()
    elif line == "blur":
        button.grab_focus()
        say(blurred=not (field_has_focus() if gtk4 else field.has_focus()))
    return True


def until_ready():
    focused = field_has_focus() if gtk4 else field.has_focus()
    if window.is_active() and focused:
        caret_to_end()
        say(ready=os.getpid())
        return False
    window.present()
    field.grab_focus()
    caret_to_end()
    return True


def field_has_focus():
    # A GTK 4 entry's focus is on its inner text widget.
    focus = window.get_focus()
    return focus is not None and (focus == field or focus.is_ancestor(field))


GLib.io_add_watch(sys.stdin, GLib.IO_IN | GLib.IO_HUP, command)
GLib.timeout_add(20, until_ready)
loop = GLib.MainLoop()
loop.run()
