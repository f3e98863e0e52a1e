import _lumox


def test_module_docstring():
    assert _lumox.__doc__ == "lumox: Vonkel-flavored WEXA parser"
