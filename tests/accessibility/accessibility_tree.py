#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""What a screen reader finds in Zorvik, read and driven through AT-SPI alone.

Walks every page and window as a screen-reader user meets them and holds the names and roles
it finds against the table in screens() below; types into the cipher page, presses "加密" and
reads the result; hears the confirmations that appear beside controls. Run by
run_accessibility_tree.sh inside a private D-Bus session with the AT-SPI registry, with
zorvik_smoke_app already on the screen and the demo music-search service running.

The table is the place to add a window: one Screen with a title, how to bring it up (using
what the screens before it left, such as the result rows), the (role, name) pairs it must
show, and what to do in it before the next screen. A window opened from the result rows goes
after "下载窗口": its opener chooses rows through the table's row selection, as a screen
reader's selection commands do, and double-clicks a row or picks a pop-up menu item to open
it. Beyond the pairs, every control that shows must have a name, and no filler may carry one
(a named filler is a widget whose role Qt does not know).
"""

import argparse
import sys
import time

import pyatspi
from gi.repository import GLib

# How long anything may take to appear on a busy machine.
DEADLINE_S = 60

# Roles a screen reader announces by name; one that shows without a name is a defect.
NAMED_ROLES = {
    "alert", "check box", "combo box", "dialog", "frame", "image", "label", "list",
    "list item", "menu item", "notification", "page tab", "progress bar",
    "push button", "radio button", "slider", "spin button", "table", "table cell",
    "table column header", "text", "toggle button", "tree", "tree table",
}
# Not in the list: fillers and panels without a caption hold other controls and are passed
# over when read; scroll bars are announced by their role.

SHOWING = pyatspi.STATE_SHOWING
HIDDEN = "hidden"  # an expectation for a control that exists but does not show yet


class Failure(Exception):
    pass


def pump():
    context = GLib.MainContext.default()
    while context.pending():
        context.iteration(False)


def wait_for(what, probe, deadline_s=DEADLINE_S):
    """probe()'s first true result; objects that vanish meanwhile count as not yet."""
    end = time.monotonic() + deadline_s
    while True:
        pump()
        try:
            result = probe()
        except GLib.GError:
            result = None
        if result:
            return result
        if time.monotonic() > end:
            raise Failure("waited %d s for %s" % (deadline_s, what))
        time.sleep(0.05)


def showing(node):
    return node.getState().contains(SHOWING)


def children(node):
    for index in range(node.childCount):
        child = node.getChildAtIndex(index)
        if child is not None:
            yield child


def walk(node, only_showing=True, depth=0):
    """(depth, node) for the node and everything below it, in reading order."""
    if only_showing and not showing(node):
        return
    yield depth, node
    for child in children(node):
        yield from walk(child, only_showing, depth + 1)


def find(root, role, name, only_showing=True):
    for _, node in walk(root, only_showing):
        if node.getRoleName() == role and node.name == name:
            return node
    return None


def tree_text(root):
    return "\n".join("%s[%s] %r" % ("  " * depth, node.getRoleName(), node.name)
                     for depth, node in walk(root))


def act(node, *names):
    """Does the node's first action of those named ("Press", "Toggle", ...)."""
    action = node.queryAction()
    for index in range(action.nActions):
        if action.getName(index) in names:
            if not action.doAction(index):
                raise Failure("%r refused %s" % (node.name, action.getName(index)))
            return
    raise Failure("%r has no action %s" % (node.name, " or ".join(names)))


def press(root, name):
    act(wait_for("the button %r" % name, lambda: find(root, "push button", name)), "Press")


def set_text(root, name, text):
    box = wait_for("the box %r" % name, lambda: find(root, "text", name))
    if not box.queryEditableText().setTextContents(text):
        raise Failure("the box %r took no text" % name)


def text_of(node):
    return node.queryText().getText(0, -1)


def click(node):
    box = node.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
    pyatspi.Registry.generateMouseEvent(box.x + box.width // 2, box.y + box.height // 2, "b1c")


def double_click(node):
    """A double click where the node is, as a screen reader's mouse commands give one."""
    box = node.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
    pyatspi.Registry.generateMouseEvent(box.x + box.width // 2, box.y + box.height // 2, "b1d")


class Appearances:
    """Everything that showed up: screen readers speak a notification as it appears."""

    EVENT = "object:state-changed:showing"

    def __init__(self):
        self.seen = []
        pyatspi.Registry.registerEventListener(self._record, self.EVENT)

    def until_heard(self, nudges):
        """Waits until the program tells about what one of `nudges` makes appear, taking them
        in turn. A program learns of listeners as it starts up and from the registry's word
        about each new one; one that came in between those two would never be told, and is
        told again."""
        end = time.monotonic() + DEADLINE_S
        attempt = 0
        while True:
            self.forget()
            nudges[attempt % len(nudges)]()
            attempt += 1
            try:
                wait_for("the program to tell what appears", lambda: self.seen, deadline_s=5)
                return
            except Failure:
                if time.monotonic() > end:
                    raise Failure("the program never told what appears on its screen")
            print("note: the program heard of no listener yet; telling it again")
            pyatspi.Registry.deregisterEventListener(self._record, self.EVENT)
            pyatspi.Registry.registerEventListener(self._record, self.EVENT)

    def _record(self, event):
        if event.detail1 != 1:
            return
        try:
            self.seen.append((event.source.getRoleName(), event.source.name))
        except GLib.GError:
            pass  # gone again already

    def spoken(self, what, accept):
        """Waits for a notification whose name `accept` takes, and returns the name."""
        def heard():
            return next((name for role, name in self.seen
                         if role == "notification" and accept(name)), None)
        return wait_for(what, heard)

    def forget(self):
        pump()
        self.seen.clear()


class Session:
    def __init__(self, args):
        self.args = args
        self.appearances = Appearances()
        self.app = wait_for("Zorvik on the accessibility bus", self._find_app)
        self.main = wait_for("the main window", lambda: self.window("frame", "Zorvik"))
        # Another page's controls appear.
        self.appearances.until_heard([lambda: self.open_tab("关于"),
                                      lambda: self.open_tab("文本加密")])

    def _find_app(self):
        desktop = pyatspi.Registry.getDesktop(0)
        for app in children(desktop):
            if app.get_process_id() == self.args.pid:
                return app
        return None

    def window(self, role, name):
        return next((w for w in children(self.app)
                     if w.getRoleName() == role and w.name == name and showing(w)), None)

    def open_tab(self, caption):
        tab = wait_for("the tab %r" % caption, lambda: find(self.main, "page tab", caption))
        act(tab, "Press")
        # The page's own controls show once it is chosen: the check waits for them.
        return self.main


class Screen:
    def __init__(self, title, open, expect, then=None):
        self.title = title
        self.open = open
        self.expect = expect
        self.then = then


TABS = [("page tab", caption) for caption in ("文本加密", "音乐下载", "获取一言", "关于")]
SERVICE_INTRO = ("搜索时，关键词会发送到您选择的音乐搜索服务。\n"
                 "请输入服务地址，例如 https://主机名 或 https://主机名:端口；\n"
                 "地址中没有路径时使用 /music。")
KEYWORD = "无障碍"
# What the demo service lists for the keyword, read row by row.
# The demo service's first page; more pages follow only as the list's end comes into view.
ROWS = ["%s · 第%d首, 演示歌手, %d" % (KEYWORD, k, 1000 + k) for k in range(1, 11)]


def tab(caption):
    return lambda session: session.open_tab(caption)


def screens(args):
    return [
        Screen("文本加密", tab("文本加密"), [
            ("frame", "Zorvik"), *TABS,
            ("label", "未加密的数据："), ("text", "未加密的数据"),
            ("push button", "加密"), ("push button", "解密"),
            ("label", "解密后的数据："), ("text", "解密后的数据"),
        ], then=encrypt),
        Screen("音乐下载", tab("音乐下载"), [
            ("frame", "Zorvik"), *TABS,
            ("label", "目前仅支持网易云"), ("label", "搜索："), ("text", "搜索"),
            ("radio button", "网易云"), ("radio button", "酷我音乐"), ("push button", "搜索"),
            ("tree", "搜索结果"), ("table column header", "音乐名称"),
            ("table column header", "演唱者"), ("table column header", "音乐ID"),
        ]),
        # No service chosen yet: the first search asks for one.
        Screen("音乐搜索服务", open_service_dialog, [
            ("dialog", "音乐搜索服务"), ("label", SERVICE_INTRO), ("text", "服务地址"),
            ("push button", "确定"), ("push button", "取消"),
        ], then=choose_service),
        Screen("下载窗口", open_download_window, [
            ("dialog", "下载歌曲"), ("label", "下载地址："), ("text", "下载地址"),
            ("label", "保存位置："), ("text", "保存位置"), ("push button", "打开文件夹"),
            ("push button", "下载"), ("push button", "退出"),
            ("progress bar", "下载进度", HIDDEN),
        ]),
        # The question before a file is replaced: a notice box that waits for an answer.
        Screen("提示框", open_replace_question, [
            ("alert", "友情提醒"), ("image", "问题"),
            ("label", "文件已存在，是否替换？\n" + args.existing_file),
            ("push button", "是"), ("push button", "否"),
        ], then=keep_file_and_leave),
        # Several rows chosen, the pop-up menu's batch item: the window "批量下载".
        Screen("批量下载", open_batch_window, [
            ("dialog", "批量下载"), ("label", "保存到文件夹："), ("text", "保存到文件夹"),
            ("push button", "选择文件夹"), ("tree", "要下载的歌曲"),
            ("table cell", "%s · 第1首, 演示歌手, 等待" % KEYWORD),
            ("table cell", "%s · 第2首, 演示歌手, 等待" % KEYWORD),
            ("progress bar", "总进度"), ("push button", "开始下载"), ("push button", "取消"),
            ("push button", "重试失败的"), ("push button", "关闭"),
        ], then=close_batch_window),
        Screen("获取一言", tab("获取一言"), [
            ("frame", "Zorvik"), *TABS,
            ("panel", "一言分类（c）"),
            ("radio button", "Anime - 动画"), ("radio button", "Comic \u2013 漫画"),
            ("radio button", "Game \u2013 游戏"), ("radio button", "Novel \u2013 小说"),
            ("radio button", "Myself \u2013 原创"), ("radio button", "Internet \u2013 来自网络"),
            ("radio button", "Other \u2013 其他"), ("radio button", "任意类型随机取得"),
            ("panel", "格式设置（encode）"),
            ("radio button", "纯净文本"), ("radio button", "不进行unicode转码的json文本"),
            ("radio button", "指定选择器(默认.hitokoto)的同步执行函数。"),
            ("radio button", "unicode转码的json文本"),
            ("panel", "编码设置（charset）"), ("radio button", "UTF-8"), ("radio button", "GBK"),
            ("panel", "接口"), ("radio button", "v1"), ("radio button", "v2"),
            ("push button", "获取"), ("label", "自动复制到剪切板"),
        ], then=fetch_quote),
        Screen("关于", tab("关于"), [
            ("frame", "Zorvik"), *TABS,
            ("image", "Zorvik 横幅：文本加密 · 音乐下载 · 一言"),
            ("panel", "软件由来"), ("label", "做这个软件的主要原因就是闲的蛋疼"),
            ("label", "版本 " + args.version),
        ]),
    ]


def encrypt(session, root):
    set_text(root, "未加密的数据", "Hello Zorvik 123")
    press(root, "加密")
    cipher = wait_for("the cipher text", lambda: find(root, "text", "解密后的数据"))
    wait_for("the cipher text to be written", lambda: text_of(cipher))
    if text_of(cipher) != "R2Rra24fWW5xdWhqHzAxMg==":
        raise Failure("encrypted into %r" % text_of(cipher))


def open_service_dialog(session):
    set_text(session.main, "搜索", KEYWORD)
    press(session.main, "搜索")
    return wait_for("the service dialog", lambda: session.window("dialog", "音乐搜索服务"))


def choose_service(session, dialog):
    # A refused address is said in the dialog, and heard.
    session.appearances.forget()
    set_text(dialog, "服务地址", "ftp://127.0.0.1/music")
    press(dialog, "确定")
    said = session.appearances.spoken("the refusal to be announced",
                                      lambda name: "https://" in name)
    if find(dialog, "label", said) is None:
        raise Failure("announced %r, which the dialog does not show:\n%s"
                      % (said, tree_text(dialog)))

    set_text(dialog, "服务地址", session.args.endpoint)
    press(dialog, "确定")
    tree = wait_for("the result list", lambda: find(session.main, "tree", "搜索结果"))
    table = tree.queryTable()
    wait_for("%d result rows" % len(ROWS), lambda: table.nRows >= len(ROWS))
    heard = [table.getAccessibleAt(row, 0).name for row in range(len(ROWS))]
    if heard != ROWS:
        raise Failure("the rows read %r, not %r" % (heard, ROWS))
    # Along a row each cell still reads on its own.
    along = [table.getAccessibleAt(0, column).name for column in (1, 2)]
    if along != ["演示歌手", "1001"]:
        raise Failure("the first row's other cells read %r" % along)


def open_download_window(session):
    tree = find(session.main, "tree", "搜索结果")
    double_click(tree.queryTable().getAccessibleAt(0, 0))
    return wait_for("the download window", lambda: session.window("dialog", "下载歌曲"))


def open_replace_question(session):
    window = session.window("dialog", "下载歌曲")
    set_text(window, "保存位置", session.args.existing_file)
    press(window, "下载")
    return wait_for("the question", lambda: session.window("alert", "友情提醒"))


def keep_file_and_leave(session, question):
    press(question, "否")
    wait_for("the question to go", lambda: session.window("alert", "友情提醒") is None)
    window = wait_for("the download window", lambda: session.window("dialog", "下载歌曲"))
    press(window, "退出")
    wait_for("the download window to close",
             lambda: session.window("dialog", "下载歌曲") is None)


# Keys as a screen-reader user presses them; the pop-up menu is left to the keyboard.
KEY_MENU, KEY_DOWN, KEY_RETURN = 0xFF67, 0xFF54, 0xFF0D


def keys(*keysyms):
    for keysym in keysyms:
        pyatspi.Registry.generateKeyboardEvent(keysym, None, pyatspi.KEY_SYM)


def open_batch_window(session):
    tree = find(session.main, "tree", "搜索结果")
    table = tree.queryTable()
    # A click on a row brings the keyboard to the list; the rows are then chosen as a screen
    # reader's "select row" commands do.
    click(table.getAccessibleAt(1, 0))
    wait_for("the clicked row chosen", lambda: table.isRowSelected(1))
    for row in (0, 1):
        table.addRowSelection(row)
    wait_for("two rows chosen", lambda: table.nSelectedRows == 2)
    # The menu key opens the pop-up at the rows; "下载", then "下载选中的歌曲（2 首）…".
    keys(KEY_MENU, KEY_DOWN, KEY_DOWN, KEY_RETURN)
    return wait_for("the batch window", lambda: session.window("dialog", "批量下载"))


def close_batch_window(session, window):
    press(window, "关闭")
    wait_for("the batch window to close", lambda: session.window("dialog", "批量下载") is None)


def fetch_quote(session, root):
    session.appearances.forget()
    press(root, "获取")
    said = session.appearances.spoken("the copied quote to be announced",
                                      lambda name: name.startswith("已复制：人生若只如初见。"))
    print("heard: %s" % said)


def check(root, expect):
    """Problems with what `root` shows; none once it shows everything `expect` lists."""
    problems = []
    for role, name, *how in expect:
        if find(root, role, name, only_showing=HIDDEN not in how) is None:
            problems.append("no %s %r" % (role, name))
    for _, node in walk(root):
        role, name = node.getRoleName(), node.name
        if role in NAMED_ROLES and not name:
            problems.append("a %s without a name" % role)
        if role == "filler" and name:
            problems.append("a filler named %r: a widget whose role Qt does not know" % name)
    return problems


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--pid", type=int, required=True, help="zorvik_smoke_app's process")
    parser.add_argument("--endpoint", required=True, help="the demo music-search service")
    parser.add_argument("--existing-file", required=True,
                        help="a file the download is to ask before replacing")
    parser.add_argument("--version", required=True, help="the version the about page shows")
    args = parser.parse_args()

    try:
        session = Session(args)
    except Failure as failure:
        print("FAIL: %s" % failure, file=sys.stderr)
        return 1
    failed = False
    for screen in screens(args):
        try:
            root = screen.open(session)
            problems = []

            def settled():
                problems[:] = check(root, screen.expect)
                return not problems
            try:
                wait_for("%s to show everything" % screen.title, settled)
            except Failure:
                raise Failure("\n  ".join(problems) + "\n" + tree_text(root))
            print("ok   %s\n%s" % (screen.title, tree_text(root)))
            if screen.then is not None:
                screen.then(session, root)
        except Failure as failure:
            print("FAIL %s: %s" % (screen.title, failure), file=sys.stderr)
            failed = True
            break  # the screens after it build on it
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
