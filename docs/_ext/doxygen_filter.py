"""Doxygen input filter for the C++ reference: prints the header named on the
command line with its `///` comments made plain for Doxygen.

The comments are written in the Markdown that readers of the headers see:
code in backticks, `\\detail` before an example, `'\\n'` for a line feed.
Doxygen would read a backtick followed by a quote as a typographic
quotation, knows no `\\detail` and takes `\\n` for a line break; so code
spans become <tt> with their text escaped, `\\detail` starts an "Example:"
and the backslash of `'\\n'` is doubled.
"""

import html
import re
import sys

CODE = re.compile(r"`([^`]+)`")


def plain(line: str) -> str:
    if not line.lstrip().startswith("///"):
        return line
    line = line.replace("\\detail", "Example:").replace("'\\n'", "'\\\\n'")
    return CODE.sub(lambda m: "<tt>" + html.escape(m.group(1), quote=False) + "</tt>", line)


if __name__ == "__main__":
    with open(sys.argv[1], encoding="utf-8") as f:
        sys.stdout.write("".join(plain(line) for line in f))
