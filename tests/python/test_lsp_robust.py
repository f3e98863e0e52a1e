"""Every request of the language server answers on any text: the corpus
documents and broken variants of them, asked at many places. A request may
decline (no answer, or a refusal the client shows), never fail otherwise.
Run in process, without the protocol's transport."""

from __future__ import annotations

import random
from pathlib import Path

import pytest
from lsprotocol import types
from pygls.exceptions import JsonRpcException
from pygls.workspace import Workspace

from lumox.lsp.diagnostics import diagnostics
from lumox.lsp.documents import use_documents
from lumox.lsp.server import build

ROOT = Path(__file__).resolve().parents[2]


def texts() -> list[str]:
    rng = random.Random(16)
    files = sorted(ROOT.glob("examples/**/*.i")) + sorted(ROOT.glob("fuzz/corpus/*/*.i"))
    out = []
    pieces = ["${", "}", "'", "'''", "[", "[]", "\n", ":=", "#", "é😀", "!include x.i\n", "${replace ", "/"]
    for path in files:
        if "doubling" in path.name:
            continue  # each read of these costs a maximal expansion, by design
        text = path.read_bytes().decode("utf-8", errors="replace")
        out.append(text)
        for _ in range(2):
            at = rng.randrange(len(text) + 1)
            out.append(text[:at] + rng.choice(pieces) + text[at:])
    return out


@pytest.fixture(scope="module")
def server(tmp_path_factory):
    ls = build()
    ls.protocol._workspace = Workspace(None)
    use_documents(ls.workspace)
    (tmp_path_factory.mktemp("robust") / "x.i").write_text("a = 1\n")
    return ls


def test_every_request_answers_on_any_text(server, tmp_path):
    features = server.protocol.fm.features
    uri = (tmp_path / "doc.i").as_uri()
    ident = types.TextDocumentIdentifier(uri=uri)
    rng = random.Random(17)
    for n, text in enumerate(texts()):
        server.workspace.put_text_document(
            types.TextDocumentItem(uri=uri, language_id="lumox", version=n, text=text)
        )
        analysis = server.analysis(uri)
        diagnostics(server, analysis)
        features[types.TEXT_DOCUMENT_DOCUMENT_SYMBOL](types.DocumentSymbolParams(text_document=ident))
        features[types.TEXT_DOCUMENT_FOLDING_RANGE](types.FoldingRangeParams(text_document=ident))
        lines = text.count("\n") + 1
        outline = analysis.outline
        places = [f.start for f in outline.fields[:6]] + [r.start for r in outline.references[:6]]
        places += [i.path_start for i in outline.includes[:2]]
        positions = [analysis.lines.position(at) for at in places]
        positions += [types.Position(line=rng.randrange(lines + 1), character=rng.randrange(40)) for _ in range(6)]
        for p in positions:
            calls = [
                (types.TEXT_DOCUMENT_HOVER, types.HoverParams(text_document=ident, position=p)),
                (types.TEXT_DOCUMENT_DEFINITION, types.DefinitionParams(text_document=ident, position=p)),
                (
                    types.TEXT_DOCUMENT_REFERENCES,
                    types.ReferenceParams(
                        text_document=ident, position=p, context=types.ReferenceContext(include_declaration=True)
                    ),
                ),
                (types.TEXT_DOCUMENT_COMPLETION, types.CompletionParams(text_document=ident, position=p)),
                (types.TEXT_DOCUMENT_PREPARE_RENAME, types.PrepareRenameParams(text_document=ident, position=p)),
                (types.TEXT_DOCUMENT_RENAME, types.RenameParams(text_document=ident, position=p, new_name="z")),
            ]
            for method, params in calls:
                try:
                    features[method](params)
                except JsonRpcException:
                    pass
