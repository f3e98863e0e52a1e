"""``python -m lumox``: the lumox command line (see lumox.cli)."""

import sys

from lumox.cli import main

if __name__ == "__main__":
    sys.exit(main())
