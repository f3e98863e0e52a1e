// Brace expressions: the one-pass parser, expansion of a text, the built-in
// evaluator and the field text every typed read starts from.
//
// A parameter reference reads the referenced field's own expanded text, which
// may refer further. Those chains are followed on an explicit stack of fields
// being expanded (ChainExpander), never on the call stack, and a field met
// again while it is still being expanded closes a reference cycle.
#include "lumox/brace.hpp"

#include <cstdlib>
#include <exception>
#include <unordered_map>
#include <unordered_set>
#include <utility>

namespace lumox {

namespace {

// Words inside an expression are separated by these only.
bool is_word_space(char c) { return c == ' ' || c == '\t' || c == '\n'; }

bool opens_at(std::string_view text, std::size_t i) {
    return i + 1 < text.size() && text[i] == '$' && text[i + 1] == '{';
}

std::string_view strip_quotes_view(std::string_view text) {
    if (text.size() >= 2 && (text.front() == '"' || text.front() == '\'') && text.back() == text.front())
        return text.substr(1, text.size() - 2);
    return text;
}

// One left-to-right pass. Every `${` opens a node on the stack and the `}` that
// balances it closes the innermost open node, which becomes a nested word of
// the node below. A plain word runs to spacing, the next `${`, or a `}` (the
// end of the innermost body); a `{` without `$` is an ordinary character.
std::size_t parse_at(std::string_view text, std::size_t pos, BraceNode& out) {
    if (!opens_at(text, pos)) throw Error("expected '${' at position " + std::to_string(pos));
    struct Open {
        BraceNode node;
        bool has_word = false;
    };
    std::vector<Open> open(1);
    const std::size_t n = text.size();
    std::size_t i = pos + 2;
    for (;;) {
        if (i >= n) throw Error("unterminated brace expression");
        const char c = text[i];
        if (is_word_space(c)) {
            ++i;
        } else if (c == '}') {
            ++i;
            BraceNode done = std::move(open.back().node);
            open.pop_back();
            if (open.empty()) {
                out = std::move(done);
                return i;
            }
            open.back().has_word = true;
            open.back().node.nested.push_back(std::move(done));
        } else if (opens_at(text, i)) {
            if (open.size() == max_brace_nesting)
                throw Error("brace expression nested too deeply (more than " + std::to_string(max_brace_nesting) +
                            " levels)");
            open.emplace_back();
            i += 2;
        } else {
            std::size_t j = i + 1;
            while (j < n && !is_word_space(text[j]) && text[j] != '}' && !opens_at(text, j)) ++j;
            Open& top = open.back();
            if (top.has_word)
                top.node.args.emplace_back(text.substr(i, j - i));
            else
                top.node.head.assign(text.substr(i, j - i));
            top.has_word = true;
            i = j;
        }
    }
}

// Appends `piece` to `out` unless the result would pass max_expanded_size.
void append_bounded(std::string& out, std::string_view piece) {
    if (out.size() > max_expanded_size || piece.size() > max_expanded_size - out.size())
        throw Error("brace expression: expanded text too long (more than " + std::to_string(max_expanded_size) +
                    " bytes)");
    out.append(piece);
}

std::string getenv_text(const std::string& name) {
    if (name.empty()) throw Error("${env} requires a variable name");
    // A name with a NUL byte names no variable (getenv would see a prefix).
    if (name.find('\0') != std::string::npos) return {};
    const char* value = std::getenv(name.c_str());
    return value ? std::string(value) : std::string();
}

// The built-in meaning of one expression. `how` supplies the two steps that
// differ between callers:
//   how.nested(node, ctx, out)  -- the value of a nested expression;
//   how.reference(found, path, ctx, out) -- the text of a referenced node.
// Both return false when the value is not available yet; evaluate then
// returns false too and has no other effect.
template <typename How>
bool evaluate_builtin(const BraceNode& node, const Node* ctx, How& how, std::string& out) {
    if (node.head == "env") {
        std::string name;
        if (!node.args.empty())
            name = node.args.front();
        else if (node.nested.empty())
            throw Error("${env} requires a variable name");
        else if (!how.nested(node.nested.front(), ctx, name))
            return false;
        out = getenv_text(name);
        return true;
    }
    if (node.head == "raw") {
        std::string joined;
        for (const std::string& arg : node.args) append_bounded(joined, arg);
        std::string value;
        for (const BraceNode& sub : node.nested) {
            if (!how.nested(sub, ctx, value)) return false;
            append_bounded(joined, value);
        }
        out = std::move(joined);
        return true;
    }
    std::string path;
    if (node.head == "replace") {
        if (!node.args.empty())
            path = node.args.front();
        else if (!node.nested.empty() && !how.nested(node.nested.front(), ctx, path))
            return false;
    } else {
        path = node.head;
        if (!node.args.empty()) {
            path += ' ';
            path += node.args.front();
        }
    }
    if (path.empty()) throw Error("brace expression: cannot determine variable name");
    if (!ctx) throw Error("brace expression: no context for parameter lookup of '" + path + "'");
    const Node* found = ctx->root()->find(path);
    if (!found) throw Error("brace expression: no parameter '" + path + "' found in tree");
    return how.reference(found, path, ctx, out);
}

// A field whose text needs expanding before it can be used as a value.
const Field* expanding_field(const Node* node) {
    const Field* field = dynamic_cast<const Field*>(node);
    if (field && !field->verbatim() && has_brace_expr(strip_quotes_view(field->raw_val()))) return field;
    return nullptr;
}

// The fields that evaluating `node` will reference and that need expanding,
// in evaluation order, as far as their paths are written out (a path that is
// itself computed, `${replace ${...}}`, is found only during evaluation).
// Recurses once per nesting level, which the parser bounds.
void collect_references(const BraceNode& node, const Field* ctx, std::vector<const Field*>& out) {
    if (node.head == "env") {
        if (node.args.empty() && !node.nested.empty()) collect_references(node.nested.front(), ctx, out);
        return;
    }
    if (node.head == "raw") {
        for (const BraceNode& sub : node.nested) collect_references(sub, ctx, out);
        return;
    }
    std::string path;
    if (node.head == "replace") {
        if (node.args.empty()) {
            if (!node.nested.empty()) collect_references(node.nested.front(), ctx, out);
            return;
        }
        path = node.args.front();
    } else {
        path = node.head;
        if (!node.args.empty()) {
            path += ' ';
            path += node.args.front();
        }
    }
    if (path.empty()) return;
    if (const Field* field = expanding_field(ctx->root()->find(path))) out.push_back(field);
}

// Expands a field's text together with every field it refers to, directly or
// through others, on an explicit stack: each field being expanded has a
// frame, and a frame whose next expression needs a field that is not expanded
// yet pushes that field's frame and continues once it is done. The fields an
// expression names outright are expanded before it is evaluated; a computed
// path that needs one is found during evaluation, which then stops and runs
// again when the field is done. Expanding a field in advance must not change
// which failure is reported, so a frame's failure is kept with the frame
// below and raised only when the evaluation gets to that field.
class ChainExpander {
public:
    std::string run(const Field* field) {
        push(field);
        for (;;) {
            Frame& top = frames_.back();
            std::exception_ptr failure;
            try {
                if (!advance(top)) {
                    push(blocked_on_);
                    continue;
                }
            } catch (...) {
                if (frames_.size() == 1) throw;
                failure = std::current_exception();
            }
            Outcome outcome{std::move(top.out), failure};
            const Field* done = top.field;
            active_.erase(done);
            frames_.pop_back();
            if (frames_.empty()) return std::move(outcome.value);
            frames_.back().known.emplace(done, std::move(outcome));
        }
    }

    bool nested(const BraceNode& node, const Node* ctx, std::string& out) {
        return evaluate_builtin(node, ctx, *this, out);
    }

    bool reference(const Node* found, const std::string& path, const Node* ctx, std::string& out) {
        const Field* field = dynamic_cast<const Field*>(found);
        if (!field) throw Error("node has no value", found);
        if (field->verbatim()) {
            out = field->raw_val();
            return true;
        }
        const std::string_view text = strip_quotes_view(field->raw_val());
        if (!has_brace_expr(text)) {
            out.assign(text);
            return true;
        }
        const auto& known = frames_.back().known;
        if (auto it = known.find(field); it != known.end()) {
            if (it->second.failure) std::rethrow_exception(it->second.failure);
            out = it->second.value;
            return true;
        }
        if (active_.count(field))
            throw Error("brace expression: reference cycle: '" + path + "' depends on its own value", ctx);
        blocked_on_ = field;
        return false;
    }

private:
    struct Outcome {
        std::string value;
        std::exception_ptr failure;  // set when the expansion failed
    };
    struct Frame {
        explicit Frame(const Field* f) : field(f), text(strip_quotes_view(f->raw_val())) {}
        const Field* field;
        std::string_view text;  // the stored value without its outer quotes
        std::size_t pos = 0;    // where the text continues after `expr`
        std::string out;        // expanded so far
        bool has_expr = false;  // `expr` is parsed and waits to be evaluated
        BraceNode expr;
        std::vector<const Field*> refs;  // fields `expr` names, expanded first
        std::size_t next_ref = 0;
        // Fields this one refers to, expanded on its behalf.
        std::unordered_map<const Field*, Outcome> known;
    };

    void push(const Field* field) {
        active_.insert(field);
        frames_.emplace_back(field);
    }

    // Expands the frame to its end (true) or up to a field that must be
    // expanded first (false, with blocked_on_ set).
    bool advance(Frame& f) {
        for (;;) {
            if (!f.has_expr) {
                const std::size_t start = f.text.find("${", f.pos);
                if (start == std::string_view::npos) {
                    append_bounded(f.out, f.text.substr(f.pos));
                    f.pos = f.text.size();
                    return true;
                }
                append_bounded(f.out, f.text.substr(f.pos, start - f.pos));
                f.pos = parse_at(f.text, start, f.expr);
                f.has_expr = true;
                f.refs.clear();
                f.next_ref = 0;
                collect_references(f.expr, f.field, f.refs);
            }
            while (f.next_ref < f.refs.size()) {
                const Field* ref = f.refs[f.next_ref++];
                if (f.known.count(ref) || active_.count(ref)) continue;
                blocked_on_ = ref;
                return false;
            }
            std::string value;
            if (!evaluate_builtin(f.expr, f.field, *this, value)) return false;
            append_bounded(f.out, value);
            f.has_expr = false;
        }
    }

    std::vector<Frame> frames_;
    std::unordered_set<const Field*> active_;
    const Field* blocked_on_ = nullptr;
};

// DefaultEvaluator::evaluate: nested expressions through the virtual slot,
// references through Node::_raw_string.
struct Dispatching {
    Evaluator& self;
    bool nested(const BraceNode& node, const Node* ctx, std::string& out) {
        out = self.evaluate(node, ctx);
        return true;
    }
    bool reference(const Node* found, const std::string&, const Node*, std::string& out) {
        out = Node::_raw_string(found);
        return true;
    }
};

}  // namespace

Evaluator::~Evaluator() = default;

std::string DefaultEvaluator::evaluate(const BraceNode& node, const Node* ctx) {
    Dispatching how{*this};
    std::string out;
    evaluate_builtin(node, ctx, how, out);
    return out;
}

bool has_brace_expr(std::string_view text) { return text.find("${") != std::string_view::npos; }

std::size_t parse_brace_at(const std::string& text, std::size_t pos, BraceNode& node) {
    node = BraceNode{};
    return parse_at(text, pos, node);
}

BraceNode parse_brace_expr(const std::string& text) {
    BraceNode node;
    parse_at(text, 0, node);
    return node;
}

std::string expand_brace_expr(const std::string& text, const Node* ctx, Evaluator* evaluator) {
    DefaultEvaluator fallback;
    Evaluator& ev = evaluator ? *evaluator : fallback;
    std::string out;
    std::size_t pos = 0;
    while (pos < text.size()) {
        const std::size_t start = text.find("${", pos);
        if (start == std::string::npos) break;
        append_bounded(out, std::string_view(text).substr(pos, start - pos));
        BraceNode node;
        pos = parse_at(text, start, node);
        append_bounded(out, ev.evaluate(node, ctx));
    }
    if (pos < text.size()) append_bounded(out, std::string_view(text).substr(pos));
    return out;
}

std::string eval_brace_expr(const BraceNode& node, const Node* ctx, Evaluator* evaluator) {
    if (evaluator) return evaluator->evaluate(node, ctx);
    DefaultEvaluator fallback;
    return fallback.evaluate(node, ctx);
}

std::string Node::_raw_string(const Node* node) {
    const Field* field = dynamic_cast<const Field*>(node);
    if (!field) throw Error("node has no value", node);
    if (field->verbatim()) return std::string(field->raw_val());
    const std::string_view text = strip_quotes_view(field->raw_val());
    if (!has_brace_expr(text)) return std::string(text);
    ChainExpander chain;
    return chain.run(field);
}

}  // namespace lumox
