// The document tree: node kinds, navigation, editing, copying and rendering.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "lumox/detail/node_storage.hpp"

namespace lumox_detail {
class ParseDriver;
class TreeBuilder;
}

namespace lumox {

/// Node kinds. `All` is only a filter value for Node::children; include
/// placeholders report `Blank`.
enum class NodeType : int { All = 0, Root = 1, Section = 2, Field = 3, Comment = 4, Blank = 5 };

/// Abstract base of every node kind. A parent owns its children; parent
/// pointers and lookup results never own. Nodes are not copyable: use clone().
///
/// Every operation that walks a subtree or a chain of parents (destruction,
/// clone, render, find, fullpath, root) is iterative, so trees nested
/// millions of levels deep are safe. The nodes of a parse are allocated
/// together (lumox/detail/node_storage.hpp); any node may still be freed on
/// its own, on any thread.
///
/// Threads: any number of threads may read one tree at once, through every
/// const member (find, children, fullpath, param, brace expansion, render,
/// clone, file_location, ...) and the non-const find, children and root,
/// which change nothing either, as long as no thread edits that tree. Editing
/// (add_child, insert_child, remove_child, set_val, set_inline, ...) while
/// another thread uses the same tree, even only to read it, is a data race:
/// a tree that is edited needs the caller's lock around every use. Distinct
/// trees are independent, and a tree or a detached subtree may be handed to
/// another thread and used or destroyed there.
class Node : public lumox_detail::SlabAllocated {
public:
    virtual ~Node();
    virtual NodeType type() const = 0;
    /// The node's own path component: the name of a section or field, else "".
    virtual std::string path() const;
    /// The node as document text, `indent` levels of `indent_text` deep.
    virtual std::string render(int indent, const std::string& indent_text) const = 0;
    /// A new, parentless copy (deep for roots and sections).
    virtual std::unique_ptr<Node> clone() const = 0;

    Node(const Node&) = delete;
    Node& operator=(const Node&) = delete;

    // ---- location -------------------------------------------------------
    void _set_location(const std::filesystem::path& filename, int line, int column);
    /// Same, sharing one file name among the many nodes of a parse.
    void _set_location(std::shared_ptr<const std::filesystem::path> filename, int line, int column);
    const std::filesystem::path& filename() const;
    /// The shared file name (null when empty), for copying locations cheaply.
    const std::shared_ptr<const std::filesystem::path>& filename_shared() const { return filename_.shared(); }
    /// Takes file name, line and column from `other` (sharing its file name).
    void _copy_location(const Node& other);
    int line() const { return line_; }
    int column() const { return column_; }
    /// "file:line:column", always all three parts (":0:0" without location).
    std::string file_location() const;

    // ---- navigation -----------------------------------------------------
    Node* parent() { return parent_; }
    const Node* parent() const { return parent_; }
    /// The topmost ancestor; a node without parent is its own root.
    Node* root();
    const Node* root() const;
    /// Non-owning pointers to the direct children (all, or one kind), in order.
    std::vector<Node*> children(NodeType filter = NodeType::All);
    std::vector<const Node*> children(NodeType filter = NodeType::All) const;
    std::size_t child_count() const { return children_.size(); }
    /// The child at `index` (unchecked, like vector indexing).
    Node* child(std::size_t index) { return children_[index]; }
    const Node* child(std::size_t index) const { return children_[index]; }
    /// Slash-separated path from the top of the tree; the root adds nothing.
    std::string fullpath() const;
    /// The descendant named by a slash-separated relative path, or null. At
    /// each level only the first child with a matching name is tried.
    Node* find(const std::string& relpath);
    const Node* find(const std::string& relpath) const;

    // ---- editing --------------------------------------------------------
    /// Appends `child`. Throws std::invalid_argument for a null child, for one
    /// that already has a parent and for this node itself (the tree is left
    /// unchanged; a child that is owned elsewhere is left to its owner, any
    /// other refused child is destroyed). Attaching the top of this node's own tree further down is
    /// not detected: finding it would cost a walk to the top on every call.
    void add_child(std::unique_ptr<Node> child);
    /// Inserts `child` before position `index` (the child count appends).
    /// Throws std::out_of_range for an index past the end and
    /// std::invalid_argument for a null or already attached child.
    void insert_child(std::size_t index, std::unique_ptr<Node> child);
    /// Detaches a direct child (found by identity) and hands it to the caller;
    /// empty when `child` is not a direct child of this node.
    std::unique_ptr<Node> remove_child(Node* child);

    /// Takes every child out, in order (their parent pointers are cleared).
    std::vector<std::unique_ptr<Node>> _take_children();
    /// Replaces the children by `children`, in order. Null entries are skipped.
    void _set_children(std::vector<std::unique_ptr<Node>> children);

    // ---- values (defined with the value conversions) --------------------
    /// Throws for a verbatim field: it can only be read as a string.
    static void _assert_not_verbatim(const Node* node);
    /// The text a typed read starts from: outer quotes removed, brace
    /// expressions expanded (verbatim fields verbatim).
    static std::string _raw_string(const Node* node);
    static std::vector<std::string> _token_list(const Node* node);
    static std::vector<std::vector<std::string>> _row_list(const Node* node);
    /// Typed read of the parameter at `path` (this node when empty); defined
    /// in <lumox/values.hpp>.
    template <typename T>
    T param(const std::string& path) const;
    /// param<T>(path), or `fallback` when nothing is at `path`; defined in
    /// <lumox/values.hpp>.
    template <typename T = void, typename D>
    auto param_or(const std::string& path, D&& fallback) const;

protected:
    Node() = default;
    /// path() without building a string; used by find() and fullpath().
    virtual std::string_view key() const { return {}; }
    /// Deep-copies this node's children under `copy` (iteratively).
    void clone_children_into(Node& copy) const;

private:
    friend class lumox_detail::ParseDriver;
    friend class lumox_detail::TreeBuilder;

    void attach_check(std::unique_ptr<Node>& child) const;
    lumox_detail::ChildIndex* build_index() const;

    lumox_detail::ParentLink parent_;
    // name -> first child of that name (inside the block): built on demand
    // for large child lists (by concurrent readers too: the first one built is
    // published atomically, the others are dropped), extended on append and
    // dropped by any other edit.
    mutable lumox_detail::ChildList children_;
    lumox_detail::FileRef filename_;
    int line_ = 0;
    int column_ = 0;
};

/// The document itself.
class Root final : public Node {
public:
    Root() = default;
    NodeType type() const override { return NodeType::Root; }
    std::string render(int indent, const std::string& indent_text) const override;
    std::unique_ptr<Node> clone() const override;
};

/// A section `[name]` ... `[]`.
class Section final : public Node {
public:
    explicit Section(std::string_view name);
    explicit Section(const std::string& name) : Section(std::string_view(name)) {}
    explicit Section(const char* name) : Section(std::string_view(name)) {}
    /// The same, with the name stored in the node's own allocation.
    static std::unique_ptr<Section> make(std::string_view name);
    NodeType type() const override { return NodeType::Section; }
    std::string path() const override { return std::string(name()); }
    std::string render(int indent, const std::string& indent_text) const override;
    std::unique_ptr<Node> clone() const override;

    ~Section() override;

    std::string_view name() const { return {text_.data(heap_), size_}; }
    /// True when the parser made the section from a slash-separated name.
    bool implicit() const { return implicit_; }
    void set_implicit(bool implicit) { implicit_ = implicit; }

protected:
    std::string_view key() const override { return name(); }

private:
    friend class lumox_detail::TreeBuilder;
    struct InTail {};
    // The name goes into the node's tail; its size is checked by the caller.
    Section(InTail, std::string_view name) noexcept : size_(static_cast<std::uint32_t>(name.size())), heap_(false) {
        lumox_detail::NodeText::put(text_.in_place(), name.data(), name.size());
    }

    std::uint32_t size_;
    bool heap_;
    bool implicit_ = false;
    lumox_detail::NodeText text_;  // last: its bytes run on into the tail
};

/// A field `name = value`; the value is the text exactly as stored.
class Field final : public Node {
public:
    Field(std::string_view name, std::string_view value, bool verbatim);
    Field(const std::string& name, const std::string& value, bool verbatim)
        : Field(std::string_view(name), std::string_view(value), verbatim) {}
    Field(const char* name, const char* value, bool verbatim)
        : Field(std::string_view(name), std::string_view(value), verbatim) {}
    /// The same, with name and value stored in the node's own allocation.
    static std::unique_ptr<Field> make(std::string_view name, std::string_view value, bool verbatim);
    NodeType type() const override { return NodeType::Field; }
    std::string path() const override { return std::string(name()); }
    std::string render(int indent, const std::string& indent_text) const override;
    /// The copy is never verbatim; children of a field are not copied.
    std::unique_ptr<Node> clone() const override;

    ~Field() override;

    std::string_view name() const { return {text_.data(heap()), name_size()}; }
    std::string_view raw_val() const { return {text_.data(heap()) + name_size(), value_size()}; }
    void set_val(std::string_view value);
    /// True when the value came from a triple-quoted string.
    bool verbatim() const { return (value_bits_ & kTopBit) != 0; }

protected:
    std::string_view key() const override { return name(); }

private:
    friend class lumox_detail::TreeBuilder;
    struct InTail {};
    // The texts go into the node's tail; their sizes are checked by the caller.
    Field(InTail, std::string_view name, std::string_view value, bool verbatim) noexcept
        : name_bits_(static_cast<std::uint32_t>(name.size())),
          value_bits_(static_cast<std::uint32_t>(value.size()) | (verbatim ? kTopBit : 0)) {
        char* to = text_.in_place();
        lumox_detail::NodeText::put(to, name.data(), name.size());
        lumox_detail::NodeText::put(to + name.size(), value.data(), value.size());
    }
    // The sizes leave their top bits to two flags: texts in a heap block,
    // and a verbatim value.
    static constexpr std::uint32_t kTopBit = std::uint32_t{1} << 31;
    bool heap() const { return (name_bits_ & kTopBit) != 0; }
    std::uint32_t name_size() const { return name_bits_ & ~kTopBit; }
    std::uint32_t value_size() const { return value_bits_ & ~kTopBit; }

    std::uint32_t name_bits_;
    std::uint32_t value_bits_;
    lumox_detail::NodeText text_;  // the name, then the value; last: its bytes run on into the tail
};

/// A comment; a parsed comment's text starts with its `#`.
class Comment final : public Node {
public:
    Comment(std::string_view text, bool is_inline);
    Comment(const std::string& text, bool is_inline) : Comment(std::string_view(text), is_inline) {}
    Comment(const char* text, bool is_inline) : Comment(std::string_view(text), is_inline) {}
    /// The same, with the text stored in the node's own allocation.
    static std::unique_ptr<Comment> make(std::string_view text, bool is_inline);
    NodeType type() const override { return NodeType::Comment; }
    std::string render(int indent, const std::string& indent_text) const override;
    std::unique_ptr<Node> clone() const override;

    ~Comment() override;

    std::string_view text() const { return {text_.data(heap_), size_}; }
    bool is_inline() const { return inline_; }
    void set_inline(bool v) { inline_ = v; }

private:
    friend class lumox_detail::TreeBuilder;
    struct InTail {};
    // The text goes into the node's tail; its size is checked by the caller.
    Comment(InTail, std::string_view text, bool is_inline) noexcept
        : size_(static_cast<std::uint32_t>(text.size())), heap_(false), inline_(is_inline) {
        lumox_detail::NodeText::put(text_.in_place(), text.data(), text.size());
    }

    std::uint32_t size_;
    bool heap_;
    bool inline_;
    lumox_detail::NodeText text_;  // last: its bytes run on into the tail
};

/// A blank line (one or more empty lines of the input).
class Blank final : public Node {
public:
    Blank() = default;
    NodeType type() const override { return NodeType::Blank; }
    std::string render(int indent, const std::string& indent_text) const override;
    std::unique_ptr<Node> clone() const override;
};

}  // namespace lumox

namespace lumox_detail {

/// Placeholder for an `!include` directive until include expansion replaces
/// it; reports Blank and renders as nothing.
class IncludeNode final : public lumox::Node {
public:
    explicit IncludeNode(const std::string& include_path) : include_path_(include_path) {}
    lumox::NodeType type() const override { return lumox::NodeType::Blank; }
    std::string render(int indent, const std::string& indent_text) const override;
    std::unique_ptr<lumox::Node> clone() const override;
    const std::string& include_path() const { return include_path_; }

private:
    std::string include_path_;
};

}  // namespace lumox_detail
