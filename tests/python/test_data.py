"""The document corpus in tests/data, through the module: each valid/NAME.i
parses to the tree in NAME.tree, each invalid/NAME.i fails with the messages
in NAME.messages. The native suite walks the same files."""

import pathlib

import pytest

import _lumox as L
from conftest import dump, message_lines, unmarked

DATA = pathlib.Path(__file__).resolve().parent.parent / "data"


def inputs(kind):
    return sorted((DATA / kind).glob("*.i"))


@pytest.mark.parametrize("path", inputs("valid"), ids=lambda p: p.stem)
def test_valid(path):
    want = path.with_suffix(".tree").read_bytes().decode()
    assert dump(L.parse_file(path)) == unmarked(want)


@pytest.mark.parametrize("path", inputs("invalid"), ids=lambda p: p.stem)
def test_invalid(path):
    want = path.with_suffix(".messages").read_bytes().decode().splitlines()
    with pytest.raises(L.Error) as err:
        L.parse_file(path)
    assert message_lines(err.value) == want


def test_the_corpus_is_there():
    assert len(inputs("valid")) >= 5 and len(inputs("invalid")) >= 5
