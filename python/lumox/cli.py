"""The lumox command line.

    lumox check FILE...      parse each file; report errors the way compilers do
    lumox fmt FILE...        print each file in rendered form (or rewrite it, or
                             only check that it is in that form)
    lumox get FILE PATH      print one parameter, optionally through a typed read
    lumox json FILE          print the document as JSON

``lumox FILE...`` without a command is ``lumox fmt FILE...``.

Output for a document is deterministic: documents are read and written as
UTF-8 whatever the locale, and nothing depends on timing except the progress
line, which is drawn only on a terminal and only on standard error.
"""

from __future__ import annotations

import argparse
import json
import os
import re
import sys
import tempfile
import time
import unicodedata
from collections.abc import Callable, Iterator, Sequence
from pathlib import Path
from typing import Any, TextIO

import _lumox

COMMANDS = ("check", "fmt", "get", "json")

TYPES = (
    "bool",
    "int",
    "float",
    "str",
    "list-bool",
    "list-int",
    "list-float",
    "list-str",
    "list-list-int",
    "list-list-float",
    "list-list-str",
)

VERBATIM_PREFIX = "verbatim (triple-quoted) field '"

# An include directive at the start of a line; `!include` followed by a name
# byte is a field name, not the keyword.
INCLUDE_RE = re.compile(rb"^[ \t]*(!include)(?![A-Za-z0-9_./:<>*+!\-])", re.MULTILINE)

# What `json --typed` reads as numbers: plain decimal forms only (no hex, inf or nan).
INT_RE = re.compile(r"[-+]?[0-9]+")
FLOAT_RE = re.compile(r"[-+]?(?:[0-9]+\.?[0-9]*|\.[0-9]+)(?:[eE][-+]?[0-9]+)?")


# ---- output ---------------------------------------------------------------------


class Progress:
    """A one-line `[i/n] file` indicator on standard error, drawn only when
    standard error is a terminal and there is more than one file."""

    INTERVAL = 0.1

    def __init__(self, total: int, stream: TextIO | None) -> None:
        self.stream = stream
        self.total = total
        self.enabled = total > 1 and stream is not None and stream.isatty()
        self.shown = False
        self.last = 0.0

    def step(self, index: int, name: str) -> None:
        if not self.enabled or self.stream is None:
            return
        now = time.monotonic()
        if self.shown and now - self.last < self.INTERVAL:
            return
        self.last = now
        width = max(_terminal_width(self.stream) - 1, 20)
        text = f"[{index + 1}/{self.total}] {name}"
        if len(text) > width:
            text = text[: width - 3] + "..."
        self.stream.write("\r\x1b[K" + text)
        self.stream.flush()
        self.shown = True

    def clear(self) -> None:
        if self.shown and self.stream is not None:
            self.stream.write("\r\x1b[K")
            self.stream.flush()
            self.shown = False


def _terminal_width(stream: TextIO) -> int:
    try:
        return os.get_terminal_size(stream.fileno()).columns
    except (OSError, ValueError):
        return 80


class Output:
    """Standard output (UTF-8 bytes, whatever the locale) and standard error,
    kept in order with each other and with the progress line."""

    def __init__(self, progress: Progress) -> None:
        self.progress = progress

    def out(self, text: str) -> None:
        self.progress.clear()
        sys.stderr.flush()
        sys.stdout.buffer.write(text.encode("utf-8"))
        sys.stdout.buffer.flush()

    def err(self, text: str) -> None:
        # File names that are not UTF-8 come back as the bytes they were given as.
        self.progress.clear()
        sys.stdout.flush()
        sys.stderr.flush()
        sys.stderr.buffer.write(text.encode("utf-8", "surrogateescape"))
        sys.stderr.buffer.flush()


# ---- documents and their messages --------------------------------------------------


class Document:
    """One file named on the command line, with the pre and post lines that
    are parsed before and after it."""

    def __init__(self, name: str, pre: Sequence[str] = (), post: Sequence[str] = ()) -> None:
        self.name = name
        self.pre = list(pre)
        self.post = list(post)
        self._data: bytes | None = None

    def parse(self) -> _lumox.Node:
        return _lumox.parse_file(self.name, self.pre, self.post)

    def data(self) -> bytes:
        if self._data is None:
            with open(self.name, "rb") as f:
                self._data = f.read()
        return self._data

    def combined(self) -> bytes:
        """The text the parser saw: each pre line with a line end, the file,
        then each post line after a line end. Locations in the file count in it."""
        pre = b"".join(line.encode("utf-8") + b"\n" for line in self.pre)
        post = b"".join(b"\n" + line.encode("utf-8") for line in self.post)
        return pre + self.data() + post


class Located:
    """A message with an optional place (file, 1-based line and column in bytes)."""

    def __init__(self, filename: Path | None, line: int, column: int, text: str) -> None:
        self.filename = filename
        self.line = line
        self.column = column
        self.text = text


def _has_file(p: Path) -> bool:
    return str(p) not in ("", ".")


def _char_width(ch: str) -> int:
    if unicodedata.combining(ch):
        return 0
    return 2 if unicodedata.east_asian_width(ch) in ("W", "F") else 1


def _printable(text: str) -> str:
    # Control characters would move the terminal's cursor; tabs stay for alignment.
    return "".join("\ufffd" if (ord(c) < 32 and c != "\t") or c == "\x7f" else c for c in text)


def excerpt(line: bytes, column: int) -> str:
    """The source line and, when the column is known, a caret under it. The
    column counts bytes; the caret line repeats the line's tabs so that it
    lines up on a terminal."""
    if line.endswith(b"\r"):
        line = line[:-1]
    text = _printable(line.decode("utf-8", "replace"))
    if column <= 0:
        return text + "\n"
    prefix = _printable(line[: column - 1].decode("utf-8", "replace"))
    pad = "".join("\t" if c == "\t" else " " * _char_width(c) for c in prefix)
    return f"{text}\n{pad}^\n"


class Reporter:
    """Writes messages to standard error as `file:line:column: message`,
    followed by the source line and a caret."""

    def __init__(self, output: Output) -> None:
        self.output = output
        self._lines: dict[str, list[bytes] | None] = {}

    def _source_lines(self, filename: Path, doc: Document) -> list[bytes] | None:
        main = filename == Path(doc.name)
        key = ("main:" if main else "file:") + os.fsdecode(filename) + ("\0" + doc.name if main else "")
        if key not in self._lines:
            try:
                data = doc.combined() if main else filename.read_bytes()
                self._lines[key] = data.split(b"\n")
            except OSError:
                self._lines[key] = None
        return self._lines[key]

    def report(self, doc: Document, msg: Located) -> None:
        if msg.filename is None or not _has_file(msg.filename):
            # Unlocated messages still name the document they are about.
            self.output.err(f"{doc.name}: {msg.text}\n")
            return
        head = str(msg.filename)
        if msg.line > 0:
            head += f":{msg.line}"
            if msg.column > 0:
                head += f":{msg.column}"
        text = f"{head}: {msg.text}\n"
        if msg.line > 0:
            lines = self._source_lines(msg.filename, doc)
            if lines is not None and msg.line <= len(lines):
                text += excerpt(lines[msg.line - 1], msg.column)
        self.output.err(text)

    def error(self, doc: Document, exc: _lumox.Error) -> None:
        messages = getattr(exc, "messages", None)
        if not messages:
            self.report(doc, Located(None, 0, 0, str(exc)))
            return
        for m in messages:
            self.report(doc, Located(m.filename, m.line, m.column, m.message))

    def undecodable(self, doc: Document, root: _lumox.Node | None) -> None:
        """Reports the first bytes that are not UTF-8, which the document's
        text, a file it includes or one of its messages holds."""
        try:
            place = _first_invalid_utf8(doc.combined())
        except OSError:
            # The library's message names the file, whose name is not UTF-8.
            self.report(doc, Located(None, 0, 0, "cannot open file"))
            return
        if place is not None:
            self.report(doc, Located(Path(doc.name), *place))
            return
        node = _first_undecodable_node(root) if root is not None else None
        if node is not None:
            try:
                place = _first_invalid_utf8(node.filename.read_bytes())
            except OSError:
                place = None
            if place is not None:
                self.report(doc, Located(node.filename, *place))
            else:
                self.report(doc, Located(node.filename, node.line(), node.column(), "text is not valid UTF-8"))
            return
        self.report(
            doc,
            Located(None, 0, 0, "messages hold text that is not valid UTF-8 (a file name?)"),
        )


def _first_invalid_utf8(data: bytes) -> tuple[int, int, str] | None:
    try:
        data.decode("utf-8")
    except UnicodeDecodeError as e:
        start = e.start
        line = data.count(b"\n", 0, start) + 1
        column = start - (data.rfind(b"\n", 0, start) + 1) + 1
        return line, column, f"byte 0x{data[start]:02x} is not valid UTF-8"
    return None


def _walk(root: _lumox.Node) -> Iterator[_lumox.Node]:
    """Every node below `root` in document order, without recursion."""
    stack: list[Iterator[Any]] = [iter(root.children())]
    while stack:
        node = next(stack[-1], None)
        if node is None:
            stack.pop()
            continue
        yield node
        if node.type() is _lumox.NodeType.Section:
            stack.append(iter(node.children()))


def _first_undecodable_node(root: _lumox.Node) -> _lumox.Node | None:
    for node in _walk(root):
        try:
            repr(node)  # decodes the node's name, value or text
        except UnicodeDecodeError:
            return node
    return None


class Failure(Exception):
    """Messages of a command, reported like the library's."""

    def __init__(self, messages: list[Located]) -> None:
        super().__init__(messages)
        self.messages = messages


def read_at(node: _lumox.Node, read: Callable[[], object]) -> object:
    """Runs `read` (a typed read of `node` or below it); errors that the
    library raises without a place (brace expressions that fail, for one)
    are placed at `node`."""
    try:
        return read()
    except _lumox.Error as e:
        messages = getattr(e, "messages", None)
        if not messages or any(_has_file(m.filename) or m.line > 0 for m in messages):
            raise
        raise Failure([Located(node.filename, node.line(), node.column(), m.message) for m in messages]) from None


def _run(doc: Document, reporter: Reporter, action: Callable[[Document], bool]) -> bool:
    """Runs one command on one document; reports its failure and returns
    whether it succeeded."""
    try:
        return action(doc)
    except _lumox.Error as e:
        reporter.error(doc, e)
    except Failure as e:
        for m in e.messages:
            reporter.report(doc, m)
    except UnicodeDecodeError:
        root: _lumox.Node | None
        try:
            root = doc.parse()
        except (_lumox.Error, UnicodeDecodeError):
            root = None
        reporter.undecodable(doc, root)
    return False


# ---- check -------------------------------------------------------------------------


def cmd_check(args: argparse.Namespace, output: Output) -> int:
    reporter = Reporter(output)
    status = 0

    def check(doc: Document) -> bool:
        doc.parse().render()  # render: every text of the document must be UTF-8
        return True

    for i, name in enumerate(args.files):
        output.progress.step(i, name)
        if not _run(Document(name, args.pre, args.post), reporter, check):
            status = 1
    return status


# ---- fmt ---------------------------------------------------------------------------


def _is_verbatim(field: _lumox.Node) -> bool:
    try:
        field.param_bool()  # every typed read but param_str refuses verbatim fields first
    except _lumox.Error as e:
        messages: list[_lumox.ErrorMessage] = getattr(e, "messages", [])
        return bool(messages) and messages[0].message.startswith(VERBATIM_PREFIX)
    return False


def _not_rewritable(doc: Document, root: _lumox.Node) -> Located | None:
    """Why the rendered form of the document would not read back as the same
    document, if it would not: the rendered form has the included files' text
    in place of each include directive, and triple-quoted values without their
    quotes."""
    data = doc.data()
    m = INCLUDE_RE.search(data)
    if m is not None:
        start = m.start(1)
        line = data.count(b"\n", 0, start) + 1
        column = start - (data.rfind(b"\n", 0, start) + 1) + 1
        return Located(
            Path(doc.name), line, column, "include directive: the rendered form would hold the included text instead"
        )
    for node in _walk(root):
        if node.type() is _lumox.NodeType.Field and _is_verbatim(node):
            return Located(
                node.filename,
                node.line(),
                node.column(),
                "triple-quoted value: the rendered form would lose its quotes",
            )
    return None


def _reads_back(text: str, indent_text: str) -> bool:
    try:
        return _lumox.parse_text(text).render(0, indent_text) == text
    except (_lumox.Error, UnicodeDecodeError):
        return False


def _write_in_place(name: str, data: bytes) -> None:
    """Replaces the file's contents at once (through a new file renamed over
    it), keeping its permissions; a symbolic link stays a link."""
    target = os.path.realpath(name)
    mode = os.stat(target).st_mode & 0o7777
    fd, tmp = tempfile.mkstemp(dir=os.path.dirname(target), prefix="." + os.path.basename(target) + ".")
    try:
        with os.fdopen(fd, "wb") as f:
            f.write(data)
        os.chmod(tmp, mode)
        os.replace(tmp, target)
    except BaseException:
        try:
            os.unlink(tmp)
        except OSError:
            pass
        raise


def cmd_fmt(args: argparse.Namespace, output: Output) -> int:
    reporter = Reporter(output)
    status = 0
    rewrite = args.in_place or args.check

    def fmt(doc: Document) -> bool:
        root = doc.parse()
        text = root.render(0, args.indent_text)
        if not rewrite:
            output.out(text)
            return True
        new = text.encode("utf-8")
        try:
            if new == doc.data():
                return True
            problem = _not_rewritable(doc, root)
            if problem is None and not _reads_back(text, args.indent_text):
                problem = Located(None, 0, 0, "the rendered form does not read back as the same document")
            if problem is not None:
                reporter.report(doc, problem)
                return False
            if args.check:
                reporter.report(doc, Located(None, 0, 0, "not in rendered form"))
                return False
            _write_in_place(doc.name, new)
        except OSError as e:
            reporter.report(doc, Located(None, 0, 0, f"cannot {'read' if args.check else 'rewrite'}: {e.strerror}"))
            return False
        return True

    for i, name in enumerate(args.files):
        output.progress.step(i, name)
        if not _run(Document(name), reporter, fmt):
            status = 1
    return status


# ---- get ---------------------------------------------------------------------------


def _scalar_text(value: object) -> str:
    if isinstance(value, bool):
        return "true" if value else "false"
    if isinstance(value, float):
        return repr(value)
    return str(value)


def format_value(value: object) -> str:
    """Scalars on one line; lists one element per line; tables one row per
    line, elements separated by a space (elements never contain spacing)."""
    if isinstance(value, list):
        lines = []
        for item in value:
            if isinstance(item, list):
                lines.append(" ".join(_scalar_text(x) for x in item))
            else:
                lines.append(_scalar_text(item))
        return "".join(line + "\n" for line in lines)
    return _scalar_text(value) + "\n"


def cmd_get(args: argparse.Namespace, output: Output) -> int:
    reporter = Reporter(output)
    accessor = "param_" + (args.type or "str").replace("-", "_")

    def get(doc: Document) -> bool:
        root = doc.parse()
        target = root.find(args.path) if args.path else root
        read = getattr(root, accessor)
        if not isinstance(target, _lumox.Node):
            read(args.path)  # raises the library's message for a missing parameter
            return False
        output.out(format_value(read_at(target, lambda: read(args.path))))
        return True

    return 0 if _run(Document(args.file, args.pre, args.post), reporter, get) else 1


# ---- json --------------------------------------------------------------------------


def _guess_scalar(text: str) -> object:
    if text == "true" or text == "false":
        return text == "true"
    if INT_RE.fullmatch(text):
        try:
            return _lumox.parse_int(text)
        except _lumox.Error:
            pass  # beyond 64 bits: a number all the same
    if FLOAT_RE.fullmatch(text):
        try:
            return _lumox.parse_double(text)
        except _lumox.Error:
            pass  # out of range: keep the text
    return text


def typed_value(field: _lumox.Node) -> object:
    """The value of `json --typed`: a quoted value of several items (the
    parser keeps every quoted value, array or not, in single quotes) becomes a
    list, and one of several rows a list of lists; `true`, `false` and decimal
    numbers become JSON booleans and numbers; anything else, and every
    triple-quoted value, stays the string that param_str reads."""
    text = field.param_str()
    raw = field.raw_val() if isinstance(field, _lumox.Field) else ""
    if raw.startswith("'") and not _is_verbatim(field):
        rows = field.param_list_list_str()
        if len(rows) > 1:
            return [[_guess_scalar(t) for t in row] for row in rows]
        if len(rows) == 1 and len(rows[0]) > 1:
            return [_guess_scalar(t) for t in rows[0]]
    guess = _guess_scalar(text)
    if isinstance(guess, str) or _is_verbatim(field):
        return text
    return guess


def _members(node: _lumox.Node) -> list[tuple[str, list[_lumox.Node]]]:
    groups: dict[str, list[_lumox.Node]] = {}
    for child in node.children():
        kind = child.type()
        if kind is _lumox.NodeType.Field or kind is _lumox.NodeType.Section:
            groups.setdefault(child.path(), []).append(child)
    return list(groups.items())


def document_json(root: _lumox.Node, value_of: Callable[[_lumox.Node], object], indent: str | None) -> str:
    """The document as a JSON object: sections are objects, fields values,
    comments and blank lines are left out. A name used once in a section is
    a key holding its value; a name used several times (repeated explicit
    sections, a section and a field of the same name, fields that came from
    included files) is a key holding the array of the values, in document
    order. Built without recursion, so any nesting depth works."""
    nl = "" if indent is None else "\n"
    ind = indent or ""
    colon = ":" if indent is None else ": "
    leaf_separators = (",", ":") if indent is None else (", ", ": ")
    chunks: list[str] = []

    def obj(node: _lumox.Node, depth: int) -> Iterator[str | tuple[_lumox.Node, int]]:
        members = _members(node)
        if not members:
            yield "{}"
            return
        yield "{"
        for k, (key, nodes) in enumerate(members):
            yield ("," if k else "") + nl + ind * (depth + 1) + json.dumps(key, ensure_ascii=False) + colon
            if len(nodes) == 1:
                yield from value(nodes[0], depth + 1)
                continue
            yield "["
            for j, n in enumerate(nodes):
                yield ("," if j else "") + nl + ind * (depth + 2)
                yield from value(n, depth + 2)
            yield nl + ind * (depth + 1) + "]"
        yield nl + ind * depth + "}"

    def value(node: _lumox.Node, depth: int) -> Iterator[str | tuple[_lumox.Node, int]]:
        if node.type() is _lumox.NodeType.Section:
            yield (node, depth)
        else:
            yield json.dumps(value_of(node), ensure_ascii=False, separators=leaf_separators)

    stack = [obj(root, 0)]
    while stack:
        item = next(stack[-1], None)
        if item is None:
            stack.pop()
        elif isinstance(item, str):
            chunks.append(item)
        else:
            stack.append(obj(*item))
    chunks.append("\n")
    return "".join(chunks)


def cmd_json(args: argparse.Namespace, output: Output) -> int:
    reporter = Reporter(output)
    read: Callable[[_lumox.Node], object] = typed_value if args.typed else (lambda f: f.param_str())

    def value_of(field: _lumox.Node) -> object:
        return read_at(field, lambda: read(field))
    indent = None if args.compact else "  "

    def to_json(doc: Document) -> bool:
        output.out(document_json(doc.parse(), value_of, indent))
        return True

    return 0 if _run(Document(args.file, args.pre, args.post), reporter, to_json) else 1


# ---- arguments ---------------------------------------------------------------------


def build_parser() -> argparse.ArgumentParser:
    parser = argparse.ArgumentParser(
        prog="lumox",
        description="Check, format, query and export lumox documents. "
        "Without a command, `lumox FILE...` is `lumox fmt FILE...`.",
    )
    sub = parser.add_subparsers(dest="command", required=True, metavar="{check,fmt,get,json}")

    def extra_lines(p: argparse.ArgumentParser) -> None:
        p.add_argument(
            "--pre", action="append", default=[], metavar="LINE", help="line parsed before the document (repeatable)"
        )
        p.add_argument(
            "--post", action="append", default=[], metavar="LINE", help="line parsed after the document (repeatable)"
        )

    p = sub.add_parser("check", help="parse each file and report its errors")
    p.add_argument("files", nargs="+", metavar="FILE")
    extra_lines(p)
    p.set_defaults(func=cmd_check)

    p = sub.add_parser("fmt", help="print each file in rendered form")
    p.add_argument("files", nargs="+", metavar="FILE")
    p.add_argument("--indent-text", default="  ", metavar="TEXT", help="text of one indentation level (two spaces)")
    mode = p.add_mutually_exclusive_group()
    mode.add_argument("--in-place", action="store_true", help="rewrite each file that is not in rendered form")
    mode.add_argument("--check", action="store_true", help="exit with 1 when a file is not in rendered form")
    p.set_defaults(func=cmd_fmt)

    p = sub.add_parser("get", help="print one parameter")
    p.add_argument("file", metavar="FILE")
    p.add_argument("path", metavar="PATH", help="slash-separated path of the parameter")
    p.add_argument("--type", choices=TYPES, help="read through the typed accessor of this type (default: str)")
    extra_lines(p)
    p.set_defaults(func=cmd_get)

    p = sub.add_parser("json", help="print the document as JSON")
    p.add_argument("file", metavar="FILE")
    p.add_argument("--typed", action="store_true", help="guess booleans, numbers and lists instead of strings")
    p.add_argument("--compact", action="store_true", help="one line, without spacing")
    extra_lines(p)
    p.set_defaults(func=cmd_json)
    return parser


def _utf8(text: str) -> bool:
    try:
        text.encode("utf-8")
    except UnicodeEncodeError:
        return False
    return True


def main(argv: Sequence[str] | None = None) -> int:
    words = list(sys.argv[1:] if argv is None else argv)
    if words and words[0] not in COMMANDS and words[0] not in ("-h", "--help"):
        words.insert(0, "fmt")  # the original form, `lumox FILE...`
    parser = build_parser()
    args = parser.parse_args(words)
    for option in ("pre", "post"):
        if not all(_utf8(line) for line in getattr(args, option, [])):
            parser.error(f"--{option} lines must be valid UTF-8")
    if not _utf8(getattr(args, "path", "")):
        parser.error("PATH must be valid UTF-8")

    files = getattr(args, "files", None) or [getattr(args, "file", "")]
    progress = Progress(len(files), sys.stderr)
    output = Output(progress)
    try:
        status: int = args.func(args, output)
    except KeyboardInterrupt:
        progress.clear()
        return 130
    except BrokenPipeError:
        # The reader went away (`lumox json x.i | head`): stop quietly, and
        # keep the interpreter from failing again when it flushes at exit.
        devnull = os.open(os.devnull, os.O_WRONLY)
        os.dup2(devnull, sys.stdout.fileno())
        return 1
    progress.clear()
    return status
