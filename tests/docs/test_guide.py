"""Every document shown in the guide parses as shown, and every broken one
gives exactly the messages the page prints under it."""

import pytest

import lumox_examples
from docs_util import blocks, pages

EXAMPLES = [b for page in pages() for b in blocks(page, "lumox-doc")]


def test_the_guide_has_examples_of_both_kinds():
    # Guards the extraction: a page format it no longer understands would
    # otherwise leave nothing to test.
    assert sum("error" in b.options for b in EXAMPLES) >= 15
    assert sum("error" not in b.options for b in EXAMPLES) >= 15


@pytest.mark.parametrize("block", EXAMPLES, ids=str)
def test_example(block):
    outcome = lumox_examples.run(block.content)
    if "error" in block.options:
        assert not outcome.ok, "the page shows messages, but the document parses"
        assert outcome.messages == block.options["error"].split("\n")
    else:
        assert outcome.ok, "\n".join(outcome.messages)


def test_files_of_an_example_and_the_tree_dump(tmp_path):
    text = "[kiln]\n  !include door.i\n  # lit at dawn\n[]\n\n--- door.i\nseal = rope\n"
    assert lumox_examples.split_files(text) == [
        ("input.i", "[kiln]\n  !include door.i\n  # lit at dawn\n[]\n"),
        ("door.i", "seal = rope\n"),
    ]
    outcome = lumox_examples.run(text)
    assert outcome.ok
    assert lumox_examples.dump(outcome.root, locations=True) == (
        "document\n"
        "└─ [kiln]    (input.i:1:1)\n"
        "   ├─ seal = rope    (door.i:1:1)\n"
        "   └─ comment # lit at dawn    (input.i:3:3)"
    )
