// Filter expressions of --for and --while: comparisons of fields, functions of fields and
// literals, joined by .AND. .OR. .NOT. and parentheses (the grammar is grammar()'s text).
#ifndef ZEPHDBF_CLI_EXPRESSION_H
#define ZEPHDBF_CLI_EXPRESSION_H

#include <memory>
#include <stdexcept>
#include <string>

#include "zephdbf/zephdbf.hpp"

namespace zdbf {

// A malformed expression or an unknown field; the message names the position (1-based).
class ExpressionError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

class Expression {
  public:
    struct Node;
    // Parses the text against the table's fields. Throws ExpressionError.
    Expression(const std::string& text, const zephdbf::Table& table);
    ~Expression();
    Expression(Expression&&) noexcept;
    // The expression's value on the table's current record.
    bool matches(zephdbf::Table& table) const;
    // The grammar, with examples, as `zdbf help expressions` prints it.
    static const char* grammar();

  private:
    std::unique_ptr<Node> root_;
};

}  // namespace zdbf

#endif
