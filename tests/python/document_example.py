"""A typed program over lumox.Document (checked with mypy --strict)."""

import lumox


def retune(text: str) -> str:
    doc = lumox.Document.loads(text)
    steps: int = doc.param_int("run/steps")
    doc.set("run/steps", steps * 2)
    doc.set("run/layers", [[0.1, 0.05], [0.02, 0.01]])
    doc.add_section("output")
    doc.add_field("output", "every", 10)
    try:
        doc.remove("run/old")
    except lumox.Error as e:
        messages: list[lumox.ErrorMessage] = getattr(e, "messages", [])
        for m in messages:
            print(m.line, m.message)
    return doc.format(indent="  ")


print(retune("run/steps = 4\nrun/old = 1\n"))
