"""Sphinx configuration of the lumox documentation.

Built by the test command (scripts/dev test) with warnings as errors and every
cross-reference checked (nitpicky), offline. The extension module `_lumox` is
imported from the release build, so build that first: `scripts/dev docs`
builds both.
"""

import os
import shutil
import subprocess
import sys
from pathlib import Path

from sphinx.errors import ExtensionError

here = Path(__file__).resolve().parent
repo = here.parent
sys.path[:0] = [str(here / "_ext"), str(repo / "python"), str(repo / "build" / "release" / "python")]

project = "lumox"
copyright = "the lumox developers"
author = "the lumox developers"
release = "0.1.0"

extensions = [
    "sphinx.ext.autodoc",
    "sphinx.ext.napoleon",
    "breathe",
    "lumox_docs",
    "lumox_stubdoc",
]

root_doc = "index"
exclude_patterns = ["_build", "examples"]
templates_path: list[str] = []
html_static_path = ["_static"]
html_theme = "furo"
html_title = "lumox"
html_theme_options = {"navigation_with_keys": True}
highlight_language = "none"

nitpicky = True
# Types of the standard library and of the binding layer that autodoc and the
# C++ domain name but that have no page on this site.
nitpick_ignore_regex = [
    ("py:class", r"(collections\.abc\.|os\.|pathlib\.|typing\.|argparse\.)?[A-Za-z_.]+"),
    ("cpp:identifier", r"std(::.*)?"),
    ("cpp:identifier", r"size_t|int64_t|uint64_t"),
    # Breathe names the namespaces without declaring them, and links to the
    # pages of headers and internal classes that this reference leaves out.
    ("cpp:identifier", r"lumox|lumox_detail(::.*)?|Table"),
    ("std:ref", r".*_8hpp(_source)?|classlumox__detail_1_1.*"),
]

autodoc_member_order = "bysource"
autodoc_typehints = "description"

# C++ reference: Doxygen reads include/lumox/ into XML, which breathe renders.
doxygen_xml = Path(os.environ.get("LUMOX_DOXYGEN_XML", repo / "build" / "docs" / "doxygen" / "xml"))
breathe_projects = {"lumox": str(doxygen_xml)}
breathe_default_project = "lumox"
breathe_default_members = ("members",)
cpp_index_common_prefix = ["lumox::"]


def _run_doxygen(app) -> None:
    """Runs Doxygen over the public headers into build/docs/doxygen/xml."""
    if shutil.which("doxygen") is None:
        raise ExtensionError("doxygen is not installed: install the Debian package doxygen "
                             "(scripts/dev does)")
    doxygen_xml.parent.mkdir(parents=True, exist_ok=True)
    config = (here / "Doxyfile").read_text()
    config += f"\nINPUT = {repo / 'include' / 'lumox'}\nOUTPUT_DIRECTORY = {doxygen_xml.parent}\n"
    config += f'INPUT_FILTER = "{sys.executable} {here / "_ext" / "doxygen_filter.py"}"\n'
    subprocess.run(["doxygen", "-"], input=config, text=True, check=True, cwd=repo,
                   stdout=subprocess.DEVNULL)


def setup(app) -> None:
    app.connect("builder-inited", _run_doxygen)
