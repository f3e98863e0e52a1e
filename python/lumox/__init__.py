"""lumox: documents in a hierarchical input-text format, from Python.

``lumox.load(path)`` and ``lumox.loads(text)`` read a document into plain
data (a dict per section, the text of each field) or, with ``into=T``, into
typed objects (a dataclass, a TypedDict or a pydantic model); every failure
is a ``lumox.Error`` whose ``messages`` say where. The tree API of the
native module ``_lumox`` is re-exported here: ``parse_file`` and
``parse_text`` give a ``Root`` to walk (``find``, ``children``), read
(``param_int`` and the other typed accessors), edit and ``render``.
"""

from _lumox import *  # noqa: F401,F403
from _lumox import __doc__ as _native_doc  # noqa: F401

# Documents into plain and typed Python data.
from lumox._load import load as load, loads as loads  # noqa: E402
