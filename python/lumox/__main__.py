"""Command line: python -m lumox."""

import sys

import _lumox


def main() -> int:
    print(_lumox.__doc__)
    return 0


if __name__ == "__main__":
    sys.exit(main())
