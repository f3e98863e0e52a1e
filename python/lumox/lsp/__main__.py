"""``python -m lumox.lsp``: the language server over standard input and output."""

import sys

from lumox.lsp.server import main

if __name__ == "__main__":
    sys.exit(main())
