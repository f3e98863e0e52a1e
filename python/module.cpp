// The Python extension module _lumox: node classes, parse functions, typed
// accessors, editing and error translation.
//
// Lifetime model. A native node is never freed while a Python object for it
// exists. Two kinds of objects hold nodes:
//
// - Nodes made by a class constructor live inside their Python object
//   (nanobind's inline storage) and die with it. They never get a parent:
//   add_child and insert_child always attach copies.
// - Every other node object (parse and clone results, objects handed out by
//   remove_child, views reached by navigation) is a non-owning nanobind
//   instance carrying an Anchor: a shared handle on the top node of the tree
//   the node belongs to, or a reference to the constructor-made object that
//   holds that top node. A view made from `self` takes over self's anchor, so
//   views never form chains of Python objects (dropping the last of a million
//   views walked down a deep tree frees them one at a time, not recursively).
//
// Only remove_child moves a node into another tree (the detached subtree
// becomes a tree of its own). It re-anchors every live object inside the
// detached subtree on the new tree, so those objects stay valid whatever
// happens to the rest.
#include <nanobind/nanobind.h>
#include <nanobind/stl/filesystem.h>
#include <nanobind/stl/string.h>
#include <nanobind/stl/string_view.h>
#include <nanobind/stl/unique_ptr.h>
#include <nanobind/stl/vector.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "detail/entry.hpp"
#include "detail/input_buffer.hpp"
#include "detail/utf8_units.hpp"
#include "lumox/error.hpp"
#include "lumox/node.hpp"
#include "lumox/parse.hpp"
#include "lumox/values.hpp"

namespace nb = nanobind;
using namespace nb::literals;

namespace {

// A str argument as UTF-8: read in place where the str holds it already (an
// ASCII str's own bytes, or the UTF-8 form Python cached in it), else made
// into a buffer of its own that the parse takes and gives back as it goes.
// Accepts and refuses exactly what std::string does (a lone surrogate is
// refused).
struct StrText {
    std::string_view text;          // the text when read in place
    lumox_detail::InputBuffer own;  // the text when made here
    bool no_memory = false;         // the text could not be made
    std::size_t size() const { return own.size() ? own.size() : text.size(); }
};

// Strs this long are encoded without the interpreter lock.
constexpr std::size_t kUnlockedEncoding = std::size_t{1} << 16;

}  // namespace

namespace nanobind::detail {

template <>
struct type_caster<StrText> {
    NB_TYPE_CASTER(StrText, const_name("str"))

    bool from_python(handle src, uint32_t, cleanup_list*) noexcept {
        PyObject* s = src.ptr();
        if (!PyUnicode_Check(s)) return false;
        const auto length = static_cast<std::size_t>(PyUnicode_GET_LENGTH(s));
        if (PyUnicode_IS_ASCII(s)) {
            value.text = std::string_view(static_cast<const char*>(PyUnicode_DATA(s)), length);
            return true;
        }
        const auto* compact = reinterpret_cast<const PyCompactUnicodeObject*>(s);
        if (compact->utf8) {
            value.text = std::string_view(compact->utf8, static_cast<std::size_t>(compact->utf8_length));
            return true;
        }
        // The str stays alive and unchanged while the call holds it: its code
        // points may be read without the lock.
        const int kind = PyUnicode_KIND(s);
        const void* data = PyUnicode_DATA(s);
        lumox_detail::Utf8Result r;
        if (length >= kUnlockedEncoding) {
            PyThreadState* state = PyEval_SaveThread();
            r = lumox_detail::utf8_of_code_units(kind, data, length, value.own);
            PyEval_RestoreThread(state);
        } else {
            r = lumox_detail::utf8_of_code_units(kind, data, length, value.own);
        }
        if (r == lumox_detail::Utf8Result::lone_surrogate) return false;
        value.no_memory = r == lumox_detail::Utf8Result::no_memory;
        return true;
    }
};

}  // namespace nanobind::detail

namespace {

using lumox::Node;

// ---- anchors ----------------------------------------------------------------

// The top node of a detached tree, and the bytes parsed to make it (zero
// for trees made otherwise): what freeing it costs, roughly.
struct OwnedTree {
    std::unique_ptr<Node> top;
    std::size_t parsed = 0;
};
// Shared ownership of a detached tree.
using TreeCell = std::shared_ptr<OwnedTree>;

// Trees parsed from this many bytes are freed without the interpreter lock.
constexpr std::size_t kUnlockedFree = std::size_t{1} << 16;

// Drops one share of a tree, with the lock held. The last share of a large
// parsed tree frees it without the lock, so that other threads run
// meanwhile: no Python object refers into the tree any more (each holds a
// share), and the nodes are native only.
void drop_share(TreeCell cell) noexcept {
    if (!cell || cell.use_count() != 1 || cell->parsed < kUnlockedFree) return;
#if PY_VERSION_HEX >= 0x030D0000
    if (Py_IsFinalizing()) return;
#else
    if (_Py_IsFinalizing()) return;
#endif
    std::unique_ptr<Node> top = std::move(cell->top);
    cell.reset();
    PyThreadState* state = PyEval_SaveThread();
    top.reset();
    PyEval_RestoreThread(state);
}

// What keeps a node object's tree alive: the tree's cell, or the
// constructor-made Python object that holds the top node inline.
struct Anchor {
    TreeCell cell;
    nb::object owner;
};

// The keep-alive payload of one anchored node object.
struct AnchorRecord {
    const Node* node;
    Anchor anchor;
};

// node -> record of its live Python object (identity makes this one-to-one).
// Never destroyed: records may still be freed while the interpreter shuts down.
std::unordered_map<const Node*, AnchorRecord*>& anchors() {
    static auto* map = new std::unordered_map<const Node*, AnchorRecord*>();
    return *map;
}

void release_record(void* payload) noexcept {
    auto* rec = static_cast<AnchorRecord*>(payload);
    auto& map = anchors();
    auto it = map.find(rec->node);
    if (it != map.end() && it->second == rec) map.erase(it);
    TreeCell cell = std::move(rec->anchor.cell);
    delete rec;  // may drop the inline owner
    drop_share(std::move(cell));
}

// The anchor of the Python object `self` (whose native node is `node`).
Anchor anchor_of(nb::handle self, const Node* node) {
    auto& map = anchors();
    auto it = map.find(node);
    if (it != map.end()) return it->second->anchor;
    // Not anchored: a constructor-made object, which holds its node itself.
    return Anchor{nullptr, nb::borrow(self)};
}

// A new anchored Python object for `node`, which must not have one yet.
nb::object anchored_object(Node* node, Anchor anchor) {
    auto rec = std::make_unique<AnchorRecord>(AnchorRecord{node, std::move(anchor)});
    auto& map = anchors();
    auto [slot, inserted] = map.try_emplace(node, rec.get());
    if (!inserted) slot->second = rec.get();
    nb::object obj;
    try {
        obj = nb::cast(node, nb::rv_policy::reference);
    } catch (...) {
        map.erase(node);
        throw;
    }
    nb::keep_alive_cb(obj, rec.release(), release_record);
    return obj;
}

// A node reached by navigation from `self`: its existing Python object, or a
// new view anchored like `self`.
nb::object view_of(nb::handle self, const Node* self_node, Node* node) {
    if (!node) return nb::none();
    nb::object existing = nb::find(node);
    if (existing.is_valid()) return existing;
    return anchored_object(node, anchor_of(self, self_node));
}

// A node handed over by the native side (parse, clone): a new owning object.
// `parsed`: the bytes parsed to make it.
nb::object owner_of(std::unique_ptr<Node> node, std::size_t parsed = 0) {
    if (!node) return nb::none();
    auto cell = std::make_shared<OwnedTree>(OwnedTree{std::move(node), parsed});
    Node* raw = cell->top.get();
    return anchored_object(raw, Anchor{std::move(cell), nb::object()});
}

// Records of the live objects in the subtree of `top` (its own included).
// There are two ways to find them: walk the subtree and look each node up, or
// climb from each live object towards the top of its tree and see whether the
// climb passes `top`. Both run in turns and the first to finish gives the
// answer, so the cost is that of the cheaper one: a large subtree with few
// views, or many views elsewhere with a small subtree, are both cheap.
std::vector<AnchorRecord*> records_inside(const Node* top) {
    constexpr int kSlice = 64;
    const auto& map = anchors();
    std::vector<AnchorRecord*> down, up;
    std::vector<const Node*> stack{top};
    auto next = map.begin();
    const Node* climbing = nullptr;
    AnchorRecord* climber = nullptr;
    while (true) {
        for (int i = 0; i < kSlice && !stack.empty(); ++i) {
            const Node* n = stack.back();
            stack.pop_back();
            auto it = map.find(n);
            if (it != map.end()) down.push_back(it->second);
            for (std::size_t k = n->child_count(); k-- > 0;) stack.push_back(n->child(k));
        }
        if (stack.empty()) return down;
        for (int i = 0; i < kSlice; ++i) {
            if (!climbing) {
                if (next == map.end()) return up;
                climbing = next->first;
                climber = next->second;
                ++next;
            }
            if (climbing == top) {
                up.push_back(climber);
                climbing = nullptr;
            } else {
                climbing = climbing->parent();
            }
        }
    }
}

// Detaches the node at `relpath` below `self_node` and hands it out as the
// owner of the detached subtree. Every fallible step runs before the detach.
nb::object remove_child(Node& self_node, const std::string& relpath) {
    if (relpath.empty()) throw lumox::Error("remove_child: relpath must not be empty");
    Node* target = self_node.find(relpath);
    if (!target) throw lumox::Error("remove_child: no node at path '" + relpath + "'");
    Node* parent = target->parent();
    if (!parent) throw lumox::Error("remove_child: node at '" + relpath + "' has no parent");

    auto cell = std::make_shared<OwnedTree>();
    nb::object result = nb::find(target);
    if (!result.is_valid()) result = anchored_object(target, Anchor{cell, nb::object()});
    // Making a Python object is the one step here that could run Python code
    // (a collection, whose finalizers may free views, and so records, inside
    // the subtree): the records are gathered after it, and from here on no
    // Python object is made or released until they are rewritten.
    std::vector<AnchorRecord*> inside = records_inside(target);
    std::vector<Anchor> old;
    old.reserve(inside.size());

    // Nothing below can fail.
    cell->top = parent->remove_child(target);
    for (AnchorRecord* rec : inside) {
        old.push_back(std::move(rec->anchor));
        rec->anchor = Anchor{cell, nb::object()};
    }
    // `old` goes last: self still anchors the tree the subtree left.
    return result;
}

// ---- strings ----------------------------------------------------------------

// Error texts may quote stray bytes; they decode with backslash escapes.
nb::str error_text(const std::string& s) {
    PyObject* o = PyUnicode_DecodeUTF8(s.data(), static_cast<Py_ssize_t>(s.size()), "backslashreplace");
    if (!o) throw nb::python_error();
    return nb::steal<nb::str>(o);
}

// ---- errors -----------------------------------------------------------------

PyObject* error_type = nullptr;

// The messages of `e` as a new list of ErrorMessage, or null with a Python
// error set.
PyObject* message_list(const lumox::Error& e) noexcept {
    try {
        nb::list out;
        for (const auto& m : e.messages()) out.append(nb::cast(m, nb::rv_policy::copy));
        return out.release().ptr();
    } catch (nb::python_error& err) {
        err.restore();
    } catch (...) {
        PyErr_NoMemory();
    }
    return nullptr;
}

void translate_error(const lumox::Error& e) noexcept {
    PyObject* text = nullptr;
    try {
        // The what() text, built again from the messages: what() itself would
        // end at a NUL byte quoted in a message.
        const std::string what = lumox::join_messages(e.messages());
        text = PyUnicode_DecodeUTF8(what.data(), static_cast<Py_ssize_t>(what.size()), "backslashreplace");
    } catch (...) {
        PyErr_NoMemory();
        return;
    }
    if (!text) return;
    PyObject* inst = PyObject_CallOneArg(error_type, text);
    Py_DECREF(text);
    if (!inst) return;
    if (PyObject* list = message_list(e)) {
        if (PyObject_SetAttrString(inst, "messages", list) < 0) PyErr_Clear();
        Py_DECREF(list);
    } else {
        PyErr_Clear();
    }
    PyErr_SetObject(reinterpret_cast<PyObject*>(Py_TYPE(inst)), inst);
    Py_DECREF(inst);
}

// ---- typed reads ------------------------------------------------------------

// node.param_*(relpath=""): the typed read of the native layer.
template <typename T>
void def_param(nb::class_<Node>& cls, const char* name) {
    cls.def(
        name, [](const Node& self, const std::string& relpath) { return self.param<T>(relpath); }, "relpath"_a = "");
}

// node.param_optional_*(relpath, default_val): the default only for a missing node.
template <typename T>
void def_optional(nb::class_<Node>& cls, const char* name) {
    cls.def(
        name,
        [](const Node& self, const std::string& relpath, T default_val) -> T {
            const Node* target = self.find(relpath);
            if (!target) return default_val;
            return target->param<T>(std::string());
        },
        "relpath"_a, "default_val"_a);
}

// ---- parsing ----------------------------------------------------------------

// Runs a parse without the interpreter lock, so that threads parse in
// parallel: the arguments are native copies by now, or a str's text held by
// the call, and the parse touches no Python object.
template <typename Parse>
std::unique_ptr<Node> parse_unlocked(Parse parse) {
    nb::gil_scoped_release unlocked;
    return parse();
}

// ---- text forms -------------------------------------------------------------

std::string node_repr(const Node& n) { return "<Node path=" + n.fullpath() + ">"; }

}  // namespace

NB_MODULE(_lumox, m) {
    m.doc() = "lumox: Vonkel-flavored WEXA parser";

    nb::class_<lumox::ErrorMessage>(m, "ErrorMessage")
        .def_prop_ro("line", [](const lumox::ErrorMessage& e) { return e.line; })
        .def_prop_ro("column", [](const lumox::ErrorMessage& e) { return e.column; })
        .def_prop_ro("message", [](const lumox::ErrorMessage& e) { return error_text(e.message); })
        .def_prop_ro("filename", [](const lumox::ErrorMessage& e) { return e.filename; })
        .def("__str__", [](const lumox::ErrorMessage& e) { return error_text(e.str()); })
        .def("__repr__", [](const lumox::ErrorMessage& e) { return error_text("<ErrorMessage " + e.str() + ">"); });

    error_type = PyErr_NewException("_lumox.Error", PyExc_RuntimeError, nullptr);
    if (!error_type) throw nb::python_error();
    m.attr("Error") = nb::handle(error_type);
    nb::register_exception_translator(
        [](const std::exception_ptr& p, void*) {
            try {
                std::rethrow_exception(p);
            } catch (const lumox::Error& e) {
                translate_error(e);
            }
        },
        nullptr);

    nb::enum_<lumox::NodeType>(m, "NodeType")
        .value("All", lumox::NodeType::All)
        .value("Root", lumox::NodeType::Root)
        .value("Section", lumox::NodeType::Section)
        .value("Field", lumox::NodeType::Field)
        .value("Comment", lumox::NodeType::Comment)
        .value("Blank", lumox::NodeType::Blank);

    using Self = nb::pointer_and_handle<Node>;
    nb::class_<Node> node(m, "Node");
    node.def("type", &Node::type)
        .def("path", &Node::path)
        .def("fullpath", &Node::fullpath)
        .def("line", &Node::line)
        .def("column", &Node::column)
        .def_prop_ro("filename", [](const Node& n) { return n.filename(); })
        .def("file_location", &Node::file_location)
        .def("parent", [](Self self) { return view_of(self.h, self.p, self.p->parent()); })
        .def("root_node", [](Self self) { return view_of(self.h, self.p, self.p->root()); })
        .def(
            "children",
            [](Self self, lumox::NodeType filter) {
                std::vector<Node*> kids = self.p->children(filter);
                nb::list out;
                for (Node* k : kids) out.append(view_of(self.h, self.p, k));
                return out;
            },
            "filter"_a = lumox::NodeType::All)
        .def(
            "find", [](Self self, const std::string& relpath) { return view_of(self.h, self.p, self.p->find(relpath)); },
            "relpath"_a)
        ;
    def_param<bool>(node, "param_bool");
    def_param<long>(node, "param_int");
    def_param<double>(node, "param_float");
    def_param<std::string>(node, "param_str");
    def_param<std::vector<bool>>(node, "param_list_bool");
    def_param<std::vector<long>>(node, "param_list_int");
    def_param<std::vector<double>>(node, "param_list_float");
    def_param<std::vector<std::string>>(node, "param_list_str");
    def_param<std::vector<std::vector<long>>>(node, "param_list_list_int");
    def_param<std::vector<std::vector<double>>>(node, "param_list_list_float");
    def_param<std::vector<std::vector<std::string>>>(node, "param_list_list_str");
    def_optional<bool>(node, "param_optional_bool");
    def_optional<long>(node, "param_optional_int");
    def_optional<double>(node, "param_optional_float");
    def_optional<std::string>(node, "param_optional_str");
    node.def(
            "add_child", [](Node& self, const Node& child) { self.add_child(child.clone()); }, "child"_a)
        .def(
            "insert_child",
            [](Node& self, std::uint64_t idx, const Node& child) {
                // Refused before copying: the copy of a large subtree is wasted work.
                if (idx > self.child_count())
                    throw std::out_of_range("insert_child index " + std::to_string(idx) + " is past the end (" +
                                            std::to_string(self.child_count()) + " children)");
                self.insert_child(static_cast<std::size_t>(idx), child.clone());
            },
            "idx"_a, "child"_a)
        .def(
            "remove_child",
            [](Node& self, const std::string& relpath) -> nb::typed<nb::object, Node> {
                return remove_child(self, relpath);
            },
            "relpath"_a)
        .def(
            "render", [](const Node& n, std::int32_t indent, const std::string& text) { return n.render(indent, text); },
            "indent"_a = 0, "indent_text"_a = "  ")
        .def("clone", [](const Node& n) -> nb::typed<nb::object, Node> { return owner_of(n.clone()); })
        .def("__repr__", &node_repr);

    nb::class_<lumox::Root, Node>(m, "Root", nb::is_final())
        .def(nb::init<>())
        .def("__repr__", [](const lumox::Root&) { return "<Root>"; });

    nb::class_<lumox::Section, Node>(m, "Section", nb::is_final())
        .def(nb::init<const std::string&>(), "name"_a)
        .def("__repr__", [](const lumox::Section& s) { return "<Section " + s.path() + ">"; });

    nb::class_<lumox::Field, Node>(m, "Field", nb::is_final())
        .def(
            "__init__",
            [](lumox::Field* f, const std::string& name, const std::string& raw_value) {
                new (f) lumox::Field(name, raw_value, false);
            },
            "name"_a, "raw_value"_a)
        .def("raw_val", &lumox::Field::raw_val)
        .def("set_val", &lumox::Field::set_val, "value"_a)
        .def("__repr__", [](const lumox::Field& f) { return "<Field " + f.path() + "=" + std::string(f.raw_val()) + ">"; });

    nb::class_<lumox::Comment, Node>(m, "Comment", nb::is_final())
        .def(nb::init<const std::string&, bool>(), "text"_a, "is_inline"_a = false)
        .def("text", &lumox::Comment::text)
        .def("is_inline", &lumox::Comment::is_inline)
        .def("set_inline", &lumox::Comment::set_inline, "v"_a)
        .def("__repr__", [](const lumox::Comment& c) { return "<Comment " + std::string(c.text()) + ">"; });

    nb::class_<lumox::Blank, Node>(m, "Blank", nb::is_final())
        .def(nb::init<>())
        .def("__repr__", [](const lumox::Blank&) { return "<Blank>"; });

    m.def(
        "parse_file",
        [](const std::filesystem::path& fname, const std::vector<std::string>& pre,
           const std::vector<std::string>& post) -> nb::typed<nb::object, Node> {
            std::size_t size = 0;
            auto root = parse_unlocked([&] {
                std::error_code ec;
                const auto bytes = std::filesystem::file_size(fname, ec);  // of a regular file only
                if (!ec) size = static_cast<std::size_t>(bytes);
                return lumox::parse_file(fname, pre, post);
            });
            return owner_of(std::move(root), size);
        },
        "fname"_a, "pre"_a = std::vector<std::string>(), "post"_a = std::vector<std::string>());
    m.def(
        "parse_text",
        // A str's own text is parsed where it lies: the str cannot change,
        // and the call holds it until the parse is done.
        [](StrText& input, const std::vector<std::string>& pre,
           const std::vector<std::string>& post) -> nb::typed<nb::object, Node> {
            if (input.no_memory) throw std::bad_alloc();
            const std::size_t size = input.size();
            auto root = parse_unlocked([&] {
                if (input.own.size()) return lumox_detail::parse_text_owned(std::move(input.own), pre, post);
                return lumox_detail::parse_text_in_place(input.text, pre, post);
            });
            return owner_of(std::move(root), size);
        },
        "input"_a, "pre"_a = std::vector<std::string>(), "post"_a = std::vector<std::string>());

    m.def(
        "parse_bool", [](const std::string& s, const Node* ctx) { return lumox::parse_bool(s, ctx); }, "s"_a,
        "ctx"_a = nb::none());
    m.def(
        "parse_int", [](const std::string& s, const Node* ctx) -> long { return lumox::parse_int(s, ctx); }, "s"_a,
        "ctx"_a = nb::none());
    m.def(
        "parse_double", [](const std::string& s, const Node* ctx) -> double { return lumox::parse_double(s, ctx); },
        "s"_a, "ctx"_a = nb::none());
    // The single-precision result, widened exactly.
    m.def(
        "parse_float",
        [](const std::string& s, const Node* ctx) -> double { return static_cast<double>(lumox::parse_float(s, ctx)); },
        "s"_a, "ctx"_a = nb::none());
}
