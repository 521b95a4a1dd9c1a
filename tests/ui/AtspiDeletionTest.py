#!/usr/bin/python3
# The program driven through the platform's accessibility layer (AT-SPI) alone, as a
# screen reader or an automation tool sees it: qingku starts against the SQL Server
# stand-in, the login window's 确定 logs on with the defaults from Config.ini, the type
# list (found by its label) shows "SQL", the grid's row of one database is ticked (the
# tick cell's "Toggle" action makes it the current cell, Space ticks it), 确定, 是 in
# the confirmation and 确定 in the notice; then only that database is gone, and the
# status line and the progress bar told the accessibility layer about the run.
#
# Run it in its own D-Bus session (CTest does):
#   dbus-run-session -- /usr/bin/python3 AtspiDeletionTest.py \
#       --qingku PATH --standin PATH --work DIR
# It starts its own X server (Xvfb on the first free display number). Every wait has a
# deadline, and the whole test one more; what was started is ended.
import argparse
import fcntl
import os
import re
import select
import shutil
import signal
import socket
import subprocess
import sys
import time

import gi

gi.require_version("Atspi", "2.0")
from gi.repository import Gio, GLib  # noqa: E402

# Loaded once the X server runs (loading them starts the accessibility bus).
Atspi = pyatspi = None

WHOLE_TEST_SECONDS = 240
WAIT_SECONDS = 30
KEY_SPACE, KEY_RETURN = 0x20, 0xFF0D  # X key symbols


class Failure(Exception):
    pass


def pump():
    """Hands the accessibility events that arrived to their listeners."""
    context = GLib.MainContext.default()
    while context.iteration(False):
        pass


class Unsettled(Exception):
    """What was read is changing under the reader (e.g. the grid while it reloads)."""


def wait_for(what, probe, seconds=WAIT_SECONDS):
    """Calls probe until it gives something true; Failure naming `what` after `seconds`."""
    deadline = time.monotonic() + seconds
    while True:
        pump()
        try:
            found = probe()
        except (GLib.Error, Unsettled):  # an object went away while it was read
            found = None
        if found:
            return found
        if time.monotonic() > deadline:
            raise Failure("gave up waiting for " + what)
        time.sleep(0.05)


def children(node):
    for i in range(node.childCount):
        child = node.getChildAtIndex(i)
        if child is not None:
            yield child


def find(node, test, depth=0):
    """The first object under node (node included) for which test holds."""
    if test(node):
        return node
    if depth >= 8 or node.getRoleName() == "table":  # a table's cells are read by row
        return None
    for child in children(node):
        found = find(child, test, depth + 1)
        if found is not None:
            return found
    return None


def showing(node):
    return node.getState().contains(pyatspi.STATE_SHOWING)


def named(name, role):
    return lambda node: node.name == name and node.getRoleName() == role and showing(node)


def window_named(app, name):
    """The shown top-level window of app called name."""
    return wait_for("the window " + name, lambda: next(
        (w for w in children(app) if w.name == name and showing(w)), None))


def do_action(node, action_name):
    action = node.queryAction()
    names = [action.getName(i) for i in range(action.nActions)]
    if action_name not in names:
        raise Failure("%s %r offers %s, not %s" % (node.getRoleName(), node.name, names, action_name))
    action.doAction(names.index(action_name))


def press_key(window, keysym):
    """A key press from the accessibility layer's keyboard. It goes to the window under
    the pointer (Xvfb has no window manager to give the focus), so the pointer first
    moves over window."""
    x, y, width, height = window.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
    Atspi.generate_mouse_event(x + width // 2, y + height // 2, "abs")
    Atspi.generate_keyboard_event(keysym, None, Atspi.KeySynthType.SYM)


def press_button(window, name):
    """Presses the button called name in window as a keyboard user does: the focus goes
    there through its "SetFocus" action and Return presses it. (Its "Press" action would
    not return while the modal dialog it opens is open.)"""
    button = wait_for("the button " + name, lambda: find(window, named(name, "push button")))
    do_action(button, "SetFocus")  # (its state says "focused" only in an active window)
    press_key(window, KEY_RETURN)


def grid_rows(table):
    """The grid's rows as lists of the names its cells read; Unsettled when a cell is gone
    (the grid reloads on the window's worker)."""
    cells = table.queryTable()
    rows = []
    for r in range(cells.nRows):
        row = []
        for c in range(cells.nColumns):
            cell = cells.getAccessibleAt(r, c)
            if cell is None:
                raise Unsettled("cell %d,%d" % (r, c))
            row.append(cell.name)
        rows.append(row)
    return rows


def start_standin(standin, work):
    data = os.path.join(work, "data")
    os.makedirs(data)
    log = open(os.path.join(work, "standin.log"), "w+")
    process = subprocess.Popen([standin, "--port", "0", "--data", data, "--fixture", "plain"],
                               stdout=log, stderr=subprocess.STDOUT)

    def port():
        log.seek(0)
        match = re.search(r"^listening on 127\.0\.0\.1:(\d+)$", log.read(), re.M)
        if process.poll() is not None:
            raise Failure("the stand-in ended: " + open(log.name).read())
        return match and match.group(1)
    return process, wait_for("the stand-in to listen", port, 10)


def locked(path, shared_lock=None):
    """Takes the lock of file path (True) into shared_lock, or only looks whether it is
    free; False while another process holds it."""
    try:
        lock = open(path, "r" if shared_lock is None else "a")
    except FileNotFoundError:
        return True  # nobody made it yet
    try:
        fcntl.flock(lock, fcntl.LOCK_EX | fcntl.LOCK_NB)
    except BlockingIOError:
        lock.close()
        return False
    if shared_lock is None:
        lock.close()  # only looked
    else:
        shared_lock.append(lock)  # held until the test ends
    return True


def wait_for_no_other_copy(held):
    """qingku runs once per computer (a lock file): copies of this test on the computer
    take turns, and any other copy of qingku ends first."""
    wait_for("another copy of this test to end", lambda: locked("/tmp/qingku-atspi-test.lock", held), 120)
    path = "/tmp/qingku-single-instance.lock"
    wait_for("another running qingku to end (%s)" % path, lambda: locked(path), 60)


def start_program(qingku, work, server, held):
    """qingku copied into its own folder beside a Config.ini that names the stand-in."""
    wait_for_no_other_copy(held)
    folder = os.path.join(work, "app")
    os.makedirs(folder)
    program = shutil.copy(qingku, folder)
    with open(os.path.join(folder, "Config.ini"), "w", newline="") as ini:
        ini.write("[Login]\r\nServer=%s\r\nSa=SA\r\nPwd=\r\n" % server)
    home = os.path.join(work, "home")  # the report goes into its documents folder
    os.makedirs(home)
    env = dict(os.environ, QT_LINUX_ACCESSIBILITY_ALWAYS_ON="1", QT_QPA_PLATFORM="xcb",
               HOME=home, XDG_CONFIG_HOME=os.path.join(home, ".config"))
    log = open(os.path.join(work, "qingku.log"), "w")
    return subprocess.Popen([program], cwd=folder, env=env, stdout=log, stderr=subprocess.STDOUT)


def server_rows(port, statement):
    """The rows of one statement sent to the stand-in with FreeTDS's tsql."""
    script = statement + "\ngo\nexit\n"
    out = subprocess.run(["tsql", "-H", "127.0.0.1", "-p", port, "-U", "SA", "-P", "", "-o", "q"],
                         input=script, capture_output=True, text=True, timeout=20).stdout
    return [line.split("\t") for line in out.splitlines() if line.strip()]


class Announcements:
    """Counts the accessibility events of the status line and the progress bar."""

    def __init__(self):
        self.names, self.values = [], 0
        pyatspi.Registry.registerEventListener(
            self.heard, "object:property-change:accessible-name", "object:value-changed",
            "object:property-change:accessible-value")

    def heard(self, event):
        source = event.source
        if source is None:
            return
        if source.getRoleName() == "label" and source.description == "删除状态":
            self.names.append(source.name)
        elif source.getRoleName() == "progress bar":
            self.values += 1


def run(port):
    app = wait_for("qingku on the accessibility bus", lambda: next(
        (a for a in pyatspi.Registry.getDesktop(0) if a is not None and a.name == "清库助手"), None))
    announcements = Announcements()

    # The login window, pre-filled from Config.ini: 确定.
    login = window_named(app, "服务器设置")
    server = wait_for("the server box", lambda: find(login, named("服务器", "text")))
    shown = server.queryText().getText(0, -1)
    if shown != "127.0.0.1," + port:
        raise Failure("the server box shows %r" % shown)
    press_button(login, "确定")

    # The main window: the type list, found by its label, shows "SQL".
    main = wait_for("the main window", lambda: next(
        (w for w in children(app) if w.name.startswith("清库助手") and showing(w)
         and find(w, named("数据库列表", "table"))), None))

    def type_list():
        for node in children(main):
            for relation in node.getRelationSet():
                if relation.getRelationType() == pyatspi.RELATION_LABELLED_BY and any(
                        relation.getTarget(i).name == "数据库类型:" for i in range(relation.getNTargets())):
                    return node
        return None
    types = wait_for("the list labelled 数据库类型:", type_list)
    if types.getRoleName() != "combo box" or types.name != "SQL":
        raise Failure("the type list is a %s reading %r" % (types.getRoleName(), types.name))

    # The grid: tick the row of my-db and nothing else.
    table = find(main, named("数据库列表", "table"))
    rows = wait_for("the grid's rows", lambda: grid_rows(table))
    names = [row[1] for row in rows]
    if "my-db" not in names or "my db" not in names:
        raise Failure("the grid lists %s" % names)
    row = names.index("my-db")
    if rows[row][0] != "未选择":
        raise Failure("an unticked row reads %r" % rows[row][0])
    tick = table.queryTable().getAccessibleAt(row, 0)
    do_action(tick, "Toggle")
    wait_for("the tick cell to become the current one",
             lambda: tick.getState().contains(pyatspi.STATE_FOCUSED))
    press_key(main, KEY_SPACE)
    wait_for("the row to read 已选择", lambda: grid_rows(table)[row][0] == "已选择")
    ticked = [r[1] for r in grid_rows(table) if r[0] == "已选择"]
    if ticked != ["my-db"]:
        raise Failure("ticked: %s" % ticked)

    # 确定, then 是 in the confirmation and 确定 in the notice.
    press_button(main, "确定")
    confirmation = window_named(app, "删除确认")
    press_button(confirmation, "是")
    notice = window_named(app, "提示")
    message = wait_for("the notice's text", lambda: find(notice, named("消息", "text")))
    text = message.queryText().getText(0, -1)
    if not text.startswith("已成功删除！"):
        raise Failure("the notice says %r" % text)
    press_button(notice, "确定")
    wait_for("the notice to close", lambda: not showing(notice))

    # The reloaded grid and the server agree: only my-db went, by the one drop sent.
    wait_for("the grid without my-db", lambda: "my-db" not in [r[1] for r in grid_rows(table)]
             and "my db" in [r[1] for r in grid_rows(table)])
    databases = [r[0] for r in server_rows(port, "select name from master..sysdatabases")]
    if "my-db" in databases or "my db" not in databases or "Sales2010" not in databases:
        raise Failure("the server holds %s" % databases)
    statements = [" ".join(r) for r in server_rows(port, "exec sp_standin_statements")]
    drops = [s for s in statements if re.search(r"\bdrop database\b", s, re.I)]
    if len(drops) != 1 or "[my-db]" not in drops[0]:
        raise Failure("drops sent: %s" % drops)

    # Status line and progress bar announced the run.
    said = "正在删除数据库：my-db"
    wait_for("the status line to announce " + said, lambda: said in announcements.names, 5)
    if announcements.values == 0:
        raise Failure("the progress bar announced nothing")
    print("status line said %s; the progress bar changed %d times"
          % (announcements.names, announcements.values))


def start_x_server(work):
    """Xvfb on a display number that it finds free itself; DISPLAY names it for what
    starts later, the accessibility bus included. It keeps running as it is when its
    last client leaves (-noreset): a reset then would refuse the next one for a moment."""
    reader, writer = os.pipe()
    server = subprocess.Popen(["Xvfb", "-displayfd", str(writer), "-screen", "0", "1280x800x24",
                               "-nolisten", "tcp", "-noreset"], pass_fds=(writer,),
                              stderr=open(os.path.join(work, "xvfb.log"), "w"))
    os.close(writer)
    number = b""
    deadline = time.monotonic() + 20
    while not number.endswith(b"\n") and time.monotonic() < deadline:  # "<number>\n"
        ready, _, _ = select.select([reader], [], [], 1)
        chunk = os.read(reader, 32) if ready else b""
        if ready and not chunk:
            break
        number += chunk
    os.close(reader)
    number = number.decode().strip()

    def accepts():
        if server.poll() is not None:
            raise Failure("Xvfb ended: " + open(os.path.join(work, "xvfb.log")).read())
        with socket.socket(socket.AF_UNIX) as probe:
            return probe.connect_ex("/tmp/.X11-unix/X" + number) == 0
    if not number or not wait_for("Xvfb to accept connections", accepts, 10):
        server.kill()
        raise Failure("Xvfb did not start")
    os.environ["DISPLAY"] = ":" + number
    os.environ.pop("XAUTHORITY", None)
    Gio.bus_get_sync(Gio.BusType.SESSION, None).call_sync(
        "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
        "UpdateActivationEnvironment", GLib.Variant("(a{ss})", ({"DISPLAY": ":" + number},)),
        None, Gio.DBusCallFlags.NONE, 5000, None)
    return server


def load_atspi():
    global Atspi, pyatspi
    from gi.repository import Atspi
    import pyatspi
    Atspi.set_timeout(5000, 15000)  # a method call, a starting program (ms)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--qingku", required=True)
    parser.add_argument("--standin", required=True)
    parser.add_argument("--work", required=True)
    args = parser.parse_args()
    if "DBUS_SESSION_BUS_ADDRESS" not in os.environ:
        print("FAIL: needs a D-Bus session of its own (dbus-run-session -- ...)")
        return 1

    def out_of_time(*_):
        raise Failure("the test ran longer than %d s" % WHOLE_TEST_SECONDS)
    signal.signal(signal.SIGALRM, out_of_time)
    signal.alarm(WHOLE_TEST_SECONDS)

    shutil.rmtree(args.work, ignore_errors=True)
    os.makedirs(args.work)
    started, held = [], []
    try:
        started.append(start_x_server(args.work))
        load_atspi()
        standin, port = start_standin(args.standin, args.work)
        started.append(standin)
        started.append(start_program(args.qingku, args.work, "127.0.0.1," + port, held))
        run(port)
        print("PASS: a deletion driven through AT-SPI alone")
        return 0
    except Failure as failure:
        print("FAIL:", failure)
        for name in ("xvfb.log", "qingku.log", "standin.log"):
            path = os.path.join(args.work, name)
            if os.path.exists(path):
                print("--- %s (end)\n%s" % (name, open(path, errors="replace").read()[-3000:]))
        return 1
    finally:
        signal.alarm(0)
        for process in reversed(started):  # Xvfb last, given the time to clean up
            process.terminate()
            try:
                process.wait(5)
            except subprocess.TimeoutExpired:
                process.kill()
                process.wait(5)


if __name__ == "__main__":
    sys.exit(main())
