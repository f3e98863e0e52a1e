"""The generated type stubs match the checked-in reference."""

import pathlib

import pytest

import _lumox


def test_stubs_match_reference():
    stub = pathlib.Path(_lumox.__file__).with_name("_lumox.pyi")
    if not stub.exists():
        pytest.skip("no stubs beside the module (built without them)")
    ref = pathlib.Path(__file__).with_name("_lumox.pyi.ref")
    assert stub.read_text() == ref.read_text()
