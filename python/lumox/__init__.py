"""lumox: documents in a hierarchical input-text format, from Python."""

from _lumox import *  # noqa: F401,F403
from _lumox import __doc__ as _native_doc  # noqa: F401
