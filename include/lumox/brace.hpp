// Brace expressions inside field values (`${name}`, `${env NAME}`,
// `${raw ...}`, `${replace ...}`): their parsed form, the evaluators and the
// expansion of a whole text.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "lumox/error.hpp"
#include "lumox/node.hpp"

namespace lumox {

/// A parsed brace expression. Plain words and nested expressions are kept in
/// two separate lists; their relative order is not recorded.
///
/// \detail `${raw a${b}z}` parses to head "raw", args {"a", "z"} and one
/// nested node with head "b".
struct BraceNode {
    /// The first word when it is plain; empty when there are no words or the
    /// first word is a nested expression.
    std::string head;
    /// The plain words after the head, in order.
    std::vector<std::string> args;
    /// The nested expressions among the words, in order.
    std::vector<BraceNode> nested;
};

/// Expressions nested deeper than this many levels in one value are refused
/// by the parser: evaluators walk nested expressions recursively, so a
/// BraceNode built by hand should stay within the same depth.
constexpr std::size_t max_brace_nesting = 1000;

/// Longest text an expansion may produce, in bytes. References can double a
/// value at every step (`a = ${b}${b}`, `b = ${c}${c}`, ...), so a short
/// document could otherwise ask for more memory than any machine has;
/// expanding past this fails with "brace expression: expanded text too long
/// (more than 67108864 bytes)".
constexpr std::size_t max_expanded_size = std::size_t{64} << 20;

/// Gives brace expressions their value.
class Evaluator {
public:
    virtual ~Evaluator();
    /// The value of `node`, evaluated in the context of `ctx` (may be null).
    virtual std::string evaluate(const BraceNode& node, const Node* ctx) = 0;
};

/// The built-in meaning: `${env NAME}` reads the environment, `${raw ...}`
/// joins its words, `${replace PATH}` and `${PATH}` insert the value of the
/// parameter at PATH, looked up from the root of `ctx`'s tree. Nested
/// expressions are evaluated through the virtual evaluate(), so a derived
/// class sees them too. Referenced values are read with Node::_raw_string,
/// which always uses the built-in meaning; a chain of references is followed
/// without using the call stack per link, and a reference cycle is reported
/// as an Error naming the path that closes it.
class DefaultEvaluator : public Evaluator {
public:
    std::string evaluate(const BraceNode& node, const Node* ctx) override;
};

/// True when `text` contains "${" anywhere.
bool has_brace_expr(std::string_view text);

/// Parses the expression that starts at `pos` of `text` into `node` (which is
/// cleared first) and returns the position just past its closing `}`.
/// Throws Error "expected '${' at position {pos}", "unterminated brace
/// expression", or, beyond max_brace_nesting levels, "brace expression nested
/// too deeply (more than 1000 levels)". Runs in one pass without recursion.
std::size_t parse_brace_at(const std::string& text, std::size_t pos, BraceNode& node);

/// The expression at the start of `text`; whatever follows it is ignored.
BraceNode parse_brace_expr(const std::string& text);

/// `text` with every top-level expression replaced by its value, left to
/// right; other text (a lone `$`, a stray `}`) is copied unchanged, and values
/// are never scanned again. A null evaluator means a DefaultEvaluator.
std::string expand_brace_expr(const std::string& text, const Node* ctx, Evaluator* evaluator = nullptr);

/// The value of `node`: evaluator->evaluate(node, ctx), or the built-in
/// meaning when `evaluator` is null.
std::string eval_brace_expr(const BraceNode& node, const Node* ctx, Evaluator* evaluator = nullptr);

}  // namespace lumox
