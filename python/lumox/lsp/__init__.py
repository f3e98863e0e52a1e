"""The lumox language server: diagnostics, hover, navigation, completion,
outline and rename for lumox documents in any editor that speaks the
Language Server Protocol.

Run it with ``lumox lsp`` or ``python -m lumox.lsp`` (standard input and
output). It needs the ``lsp`` extra: ``pip install 'lumox[lsp]'``.
"""
