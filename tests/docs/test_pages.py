"""The code on the documentation's pages runs and gives what the pages show:
the Python examples (as doctests), the command-line transcripts, and the C++
quick start, built against a fresh install of the library."""

import doctest
import os
import shutil
import subprocess
import sys
import tomllib
from pathlib import Path

import pytest

import _lumox
import lumox
from docs_util import DOCS, REPO, blocks, pages

PAGES = pages()


def _import_path() -> str:
    """PYTHONPATH for the modules this test imports, wherever PYTHONPATH pointed
    (it may be relative, and the pages' commands run elsewhere)."""
    return os.pathsep.join([str(Path(_lumox.__file__).resolve().parent),
                            str(Path(lumox.__file__).resolve().parent.parent)])


@pytest.mark.parametrize("page", PAGES, ids=lambda p: str(p.relative_to(DOCS)))
def test_python_examples(page, examples_dir):
    # Pages may set environment variables to show ${env ...}; processes they
    # start (the language server) import the same modules.
    saved = dict(os.environ)
    os.environ["PYTHONPATH"] = _import_path()
    try:
        result = doctest.testfile(str(page), module_relative=False, optionflags=doctest.ELLIPSIS,
                                  encoding="utf-8")
    finally:
        os.environ.clear()
        os.environ.update(saved)
    assert result.failed == 0


def test_the_tutorials_have_python_examples():
    counts = {p.stem: len(doctest.DocTestParser().get_examples(p.read_text(encoding="utf-8")))
              for p in PAGES}
    for stem in ["python", "editing", "lossless", "editors", "values", "merging", "braces", "messages"]:
        assert counts[stem] >= 5, stem


def _transcript(block: str) -> list[tuple[str, str]]:
    """The (command, expected output) pairs of a console block."""
    steps: list[tuple[str, list[str]]] = []
    for line in block.split("\n"):
        if line.startswith("$ "):
            steps.append((line[2:], []))
        else:
            steps[-1][1].append(line)
    return [(cmd, "\n".join(out)) for cmd, out in steps]


TRANSCRIPTS = [b for page in PAGES for b in blocks(page, "code-block")
               if b.options.get("argument") == "console"]


def test_there_are_transcripts():
    assert len(TRANSCRIPTS) >= 5


@pytest.mark.parametrize("block", TRANSCRIPTS, ids=str)
def test_command_line_transcript(block, examples_dir, tmp_path):
    # `lumox` is the package's command, run from this interpreter.
    bin_dir = tmp_path / "bin"
    bin_dir.mkdir()
    shim = bin_dir / "lumox"
    shim.write_text(f'#!/bin/sh\nexec "{sys.executable}" -m lumox "$@"\n')
    shim.chmod(0o755)
    # Variables of ours that a transcript reads with ${env ...} stay unset.
    env = {k: v for k, v in os.environ.items() if not k.startswith("LUMOX_")}
    env.update(PATH=f"{bin_dir}{os.pathsep}{os.environ['PATH']}", PYTHONPATH=_import_path())

    steps = _transcript(block.content)
    mark = "@@lumox-transcript-step@@"
    # Each step sees the exit status of the one before, for `echo $?`.
    script = "s=0\n" + "".join(f"echo {mark}\n(exit $s)\n{cmd} 2>&1\ns=$?\n" for cmd, _ in steps)
    out = subprocess.run(["bash", "-c", script], cwd=examples_dir, env=env, stdout=subprocess.PIPE,
                         stderr=subprocess.STDOUT, text=True, timeout=120).stdout
    outputs = out.split(mark + "\n")[1:]
    assert len(outputs) == len(steps)
    for (cmd, want), got in zip(steps, outputs):
        assert got.rstrip("\n") == want, f"$ {cmd}"


def test_editor_configuration_starts_the_server():
    # The Helix configuration on the editors page is valid TOML that runs `lumox lsp` for `.i` files.
    [block] = [b for b in blocks(DOCS / "tutorials" / "editors.rst", "code-block")
               if b.options.get("argument") == "toml"]
    config = tomllib.loads(block.content)
    server = config["language-server"]["lumox"]
    assert [server["command"], *server["args"]] == ["lumox", "lsp"]
    [language] = config["language"]
    assert language["language-servers"] == ["lumox"] and language["file-types"] == ["i"]


def test_cpp_quick_start(tmp_path, examples_dir):
    build = REPO / "build" / "release"
    if not (build / "CMakeCache.txt").exists():
        pytest.fail("build/release is missing: run scripts/dev main first")
    prefix, work = tmp_path / "prefix", tmp_path / "build"

    def run(*cmd: str | Path) -> None:
        subprocess.run([str(c) for c in cmd], check=True, stdout=subprocess.DEVNULL, timeout=600)

    run("cmake", "--install", build, "--prefix", prefix)
    generator = ["-G", "Ninja"] if shutil.which("ninja") else []
    run("cmake", "-S", DOCS / "examples" / "cpp", "-B", work, *generator, f"-DCMAKE_PREFIX_PATH={prefix}")
    run("cmake", "--build", work)

    # The same program built through pkg-config, as the page shows.
    flags = subprocess.run(["pkg-config", "--cflags", "--libs", "lumox"], check=True, capture_output=True,
                           text=True, env=dict(os.environ, PKG_CONFIG_PATH=str(prefix / "lib" / "pkgconfig")))
    run("c++", "-std=c++17", DOCS / "examples" / "cpp" / "firing.cpp", *flags.stdout.split(), "-o",
        tmp_path / "firing_pc")

    for program in (work / "firing", tmp_path / "firing_pc"):
        done = subprocess.run([program, "firing.i"], cwd=examples_dir, capture_output=True, text=True,
                              timeout=60)
        assert done.stdout == (DOCS / "examples" / "cpp" / "firing.out").read_text()
        assert done.stderr == (DOCS / "examples" / "cpp" / "firing.err").read_text()
        assert done.returncode == 1
