"""lumox: documents in a hierarchical input-text format, from Python."""

from _lumox import *  # noqa: F401,F403
from _lumox import __doc__ as _native_doc  # noqa: F401

# Lossless documents and the formatter.
from lumox.document import Document as Document  # noqa: E402
from lumox.document import format_text as format_text  # noqa: E402
