"""Threads: parses run without the interpreter lock, so these tests are what
the sanitizer run checks for races: separate documents parsed at once, and
one tree read by several threads at once."""

import threading

import _lumox
import _lumox_data
import _lumox_document
import lumox

THREADS = 4


def document(i: int) -> str:
    body = "".join(f"  [s{k}]\n    x = {i * 1000 + k}\n    y = '${{top/s{k}/x}} {k}'\n  []\n" for k in range(200))
    return f"[top]\n{body}[]\nid = {i}\n"


def run_threads(work):
    """Runs work(i) on THREADS threads released together; returns the
    results (or raises the first failure)."""
    start = threading.Barrier(THREADS)
    results: list[object] = [None] * THREADS
    errors: list[BaseException] = []

    def body(i: int) -> None:
        try:
            start.wait()
            results[i] = work(i)
        except BaseException as e:  # noqa: BLE001 - reported below
            errors.append(e)

    threads = [threading.Thread(target=body, args=(i,)) for i in range(THREADS)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    if errors:
        raise errors[0]
    return results


def test_separate_documents_in_parallel(tmp_path):
    texts = [document(i) for i in range(THREADS)]
    paths = []
    for i, text in enumerate(texts):
        paths.append(tmp_path / f"d{i}.i")
        paths[-1].write_text(text)
    expected = [lumox.loads(t) for t in texts]

    def work(i: int):
        out = []
        for _ in range(5):
            root = _lumox.parse_text(texts[i])
            out.append(root.param_int("top/s7/x"))
            out.append(_lumox.parse_file(paths[i]).render() == root.render())
            out.append(lumox.loads(texts[i]) == expected[i])
            out.append(lumox.load(paths[i])["id"])
            out.append(_lumox_data.loads(texts[i], guess=True)["top"]["s3"]["y"])
        return out

    for i, got in enumerate(run_threads(work)):
        assert got == [i * 1000 + 7, True, True, str(i), [i * 1000 + 3, 3]] * 5


def test_errors_in_parallel():
    def work(i: int):
        messages = []
        for _ in range(20):
            try:
                lumox.loads(f"a = {i}\n" * 2)
            except _lumox.Error as e:
                messages.append([(m.line, m.message) for m in e.messages])
        return messages

    for got in run_threads(work):
        assert got == [[(2, "duplicate field 'a': use ':=' to override")]] * 20


def test_one_tree_read_by_several_threads():
    root = _lumox.parse_text(document(7))
    expected = {
        "render": root.render(),
        "data": _lumox_data.node_data(root),
        "values": [root.param_list_str(f"top/s{k}/y") for k in range(200)],
    }

    def work(i: int):
        out = []
        for _ in range(3):
            out.append(root.render() == expected["render"])
            out.append(_lumox_data.node_data(root) == expected["data"])
            out.append([root.find("top").param_list_str(f"s{k}/y") for k in range(200)] == expected["values"])
            out.append(len(root.find("top").children(_lumox.NodeType.Section)))
        return out

    for got in run_threads(work):
        assert got == [True, True, True, 200] * 3


def test_large_texts_made_and_trees_freed_in_parallel():
    # Long non-ASCII texts are made into UTF-8, and the trees of long texts
    # freed, without the interpreter lock; so are lossless documents parsed.
    texts = ["".join(f"[s{k}]\n  note = 'Größe ✓ {i}'\n  n = {k}\n[]\n" for k in range(3000)) for i in range(THREADS)]

    def work(i: int):
        out = []
        for _ in range(3):
            fresh = texts[i].encode().decode()  # no UTF-8 form cached in it
            out.append(_lumox.parse_text(fresh).param_str("s2999/note"))
            out.append(_lumox_document.Document.loads(fresh).param_str("s2999/note"))
        return out

    for i, got in enumerate(run_threads(work)):
        assert got == [f"Größe ✓ {i}"] * 6
