"""lumox: documents in a hierarchical input-text format, from Python."""

from _lumox import *  # noqa: F401,F403
from _lumox import __doc__ as _native_doc  # noqa: F401

# Documents into plain and typed Python data.
from lumox._load import load, loads  # noqa: E402,F401
