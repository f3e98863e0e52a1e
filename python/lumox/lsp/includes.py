"""Include directives: the file a directive names, and the directive of a
document through which a given file is read."""

from __future__ import annotations

from pathlib import Path
from typing import TYPE_CHECKING

from lumox.lsp.analysis import Analysis
from lumox.lsp.outline import Include, build

if TYPE_CHECKING:
    from lumox.lsp.server import LumoxServer


def target(include_path: str, directory: Path | None) -> Path:
    """The file an include path names: absolute as written, otherwise
    relative to the including file's directory."""
    path = Path(include_path)
    if path.is_absolute():
        return path
    return (directory or Path.cwd()) / path


def directive_for(ls: LumoxServer, analysis: Analysis, file: Path) -> Include | None:
    """The include directive of the document through which `file` is read,
    directly or through the files it includes in turn."""
    if not file.is_absolute():
        file = (analysis.directory or Path.cwd()) / file
    wanted = file.resolve()
    for inc in analysis.outline.includes:
        if _reaches(ls, target(inc.path, analysis.directory).resolve(), wanted, set()):
            return inc
    return None


def _reaches(ls: LumoxServer, path: Path, wanted: Path, seen: set[Path]) -> bool:
    if path == wanted:
        return True
    if path in seen or len(seen) > 256:
        return False
    seen.add(path)
    lines = ls.lines_of_file(path)
    if lines is None:
        return False
    for inc in build(lines.text).includes:
        if _reaches(ls, target(inc.path, path.parent).resolve(), wanted, seen):
            return True
    return False
