"""Command line: ``python -m lumox FILE...`` parses each file and prints it
back as text; a file that fails prints its located messages on standard
error, and the exit status is then 1."""

import argparse
import sys

import _lumox


def main(argv: list[str] | None = None) -> int:
    parser = argparse.ArgumentParser(
        prog="python -m lumox",
        description="Parse documents and print them back as text.",
    )
    parser.add_argument("files", nargs="+", metavar="FILE", help="document to parse")
    args = parser.parse_args(argv)

    status = 0
    for name in args.files:
        try:
            text = _lumox.parse_file(name).render()
        except _lumox.Error as e:
            for m in getattr(e, "messages", None) or [str(e)]:
                print(m, file=sys.stderr)
            status = 1
            continue
        except UnicodeDecodeError as e:
            print(f"{name}: cannot show the document as text: {e}", file=sys.stderr)
            status = 1
            continue
        sys.stdout.write(text)
    return status


if __name__ == "__main__":
    sys.exit(main())
