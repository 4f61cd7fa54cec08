#include "cli/expression.h"

#include <cctype>
#include <cmath>
#include <variant>
#include <vector>

namespace zdbf {

// An operand's value: text, number, date (ISO text kept as a Date) or logical.
using Value = std::variant<std::string, double, zephdbf::Date, bool>;

struct Expression::Node {
    enum Kind { And, Or, Not, Compare, Truth } kind;
    std::unique_ptr<Node> left, right;
    // Compare: two operands and the operator.
    struct Operand {
        enum Source { Literal, Field, Recno, Deleted } source = Literal;
        Value literal;
        uint32_t field = 0;
        char type = 'C';
    } a, b;
    std::string op;
};

namespace {

using Node = Expression::Node;
using Operand = Node::Operand;

class Parser {
  public:
    Parser(const std::string& text, const zephdbf::Table& table) : s_(text), table_(table) {}

    std::unique_ptr<Node> parse() {
        auto node = parseOr();
        skipSpace();
        if (pos_ < s_.size()) fail("unexpected '" + s_.substr(pos_, 1) + "'");
        return node;
    }

  private:
    [[noreturn]] void fail(const std::string& what) const {
        throw ExpressionError("expression: position " + std::to_string(pos_ + 1) + ": " + what);
    }
    void skipSpace() {
        while (pos_ < s_.size() && std::isspace(uint8_t(s_[pos_]))) ++pos_;
    }
    // Accepts a keyword (case-insensitive) that is not the start of a longer name.
    bool keyword(const char* word) {
        skipSpace();
        size_t n = std::char_traits<char>::length(word);
        if (s_.size() - pos_ < n) return false;
        for (size_t i = 0; i < n; ++i) {
            if (std::toupper(uint8_t(s_[pos_ + i])) != word[i]) return false;
        }
        bool dotted = word[0] == '.';
        if (!dotted && pos_ + n < s_.size() &&
            (std::isalnum(uint8_t(s_[pos_ + n])) || s_[pos_ + n] == '_')) {
            return false;
        }
        pos_ += n;
        return true;
    }
    std::unique_ptr<Node> join(Node::Kind kind, std::unique_ptr<Node> l, std::unique_ptr<Node> r) {
        auto n = std::make_unique<Node>();
        n->kind = kind;
        n->left = std::move(l);
        n->right = std::move(r);
        return n;
    }
    std::unique_ptr<Node> parseOr() {
        auto left = parseAnd();
        while (keyword(".OR.") || keyword("OR")) left = join(Node::Or, std::move(left), parseAnd());
        return left;
    }
    std::unique_ptr<Node> parseAnd() {
        auto left = parseNot();
        while (keyword(".AND.") || keyword("AND")) {
            left = join(Node::And, std::move(left), parseNot());
        }
        return left;
    }
    std::unique_ptr<Node> parseNot() {
        if (keyword(".NOT.") || keyword("NOT")) {
            Nesting nest(*this);
            return join(Node::Not, parseNot(), nullptr);
        }
        return parsePrimary();
    }
    // Parentheses and .NOT. nest by recursion; a bound keeps hostile input off the stack's end.
    struct Nesting {
        explicit Nesting(Parser& p) : parser(p) {
            if (++parser.depth_ > kMaxDepth) parser.fail("the expression nests too deeply");
        }
        ~Nesting() { --parser.depth_; }
        Parser& parser;
    };
    static constexpr int kMaxDepth = 100;
    bool peekIs(char c) const { return pos_ < s_.size() && s_[pos_] == c; }
    std::unique_ptr<Node> parsePrimary() {
        skipSpace();
        if (peekIs('(')) {
            Nesting nest(*this);
            ++pos_;
            auto inner = parseOr();
            skipSpace();
            if (!peekIs(')')) fail("')' expected");
            ++pos_;
            return inner;
        }
        auto n = std::make_unique<Node>();
        n->kind = Node::Compare;
        n->a = parseOperand();
        skipSpace();
        n->op = parseOperator();
        if (n->op.empty()) {
            // A logical operand on its own: DELETED(), .T., a logical field.
            if (!isLogical(n->a)) fail("a comparison operator expected");
            n->kind = Node::Truth;
            return n;
        }
        n->b = parseOperand();
        checkTypes(*n);
        return n;
    }
    static bool isLogical(const Operand& o) {
        return o.source == Operand::Deleted || (o.source == Operand::Field && o.type == 'L') ||
               (o.source == Operand::Literal && std::holds_alternative<bool>(o.literal));
    }
    std::string parseOperator() {
        static const char* ops[] = {"==", "!=", "<>", "<=", ">=", "=", "#", "<", ">", "$"};
        for (const char* op : ops) {
            size_t n = std::char_traits<char>::length(op);
            if (s_.compare(pos_, n, op) == 0) {
                pos_ += n;
                return op;
            }
        }
        return {};
    }
    static char kindOf(const Operand& o) {
        switch (o.source) {
            case Operand::Recno:
                return 'N';
            case Operand::Deleted:
                return 'L';
            case Operand::Field:
                if (o.type == 'N' || o.type == 'F') return 'N';
                if (o.type == 'M') return 'C';
                return o.type;
            case Operand::Literal:
                if (std::holds_alternative<std::string>(o.literal)) return 'C';
                if (std::holds_alternative<double>(o.literal)) return 'N';
                if (std::holds_alternative<zephdbf::Date>(o.literal)) return 'D';
                return 'L';
        }
        return 'C';
    }
    void checkTypes(const Node& n) {
        char a = kindOf(n.a), b = kindOf(n.b);
        if (n.op == "$" && (a != 'C' || b != 'C')) fail("'$' compares texts");
        if (a != b) fail("the two sides of '" + n.op + "' have different types");
        if (a == 'O') fail("object fields cannot be compared");
    }
    Operand parseOperand() {
        skipSpace();
        Operand o;
        if (pos_ >= s_.size()) fail("a value expected");
        char c = s_[pos_];
        if (c == '\'' || c == '"') {
            o.literal = parseText();
            return o;
        }
        if ((c == 'd' || c == 'D') && pos_ + 1 < s_.size() &&
            (s_[pos_ + 1] == '\'' || s_[pos_ + 1] == '"')) {
            size_t start = pos_;
            ++pos_;
            std::string text = parseText();
            try {
                o.literal = zephdbf::Date::parse(text);
            } catch (const zephdbf::Error&) {
                pos_ = start;
                fail("not a date: " + text);
            }
            return o;
        }
        if (keyword(".T.")) {
            o.literal = true;
            return o;
        }
        if (keyword(".F.")) {
            o.literal = false;
            return o;
        }
        if (std::isdigit(uint8_t(c)) || c == '-' || c == '+' || c == '.') {
            size_t end = pos_ + 1;
            while (end < s_.size() && (std::isdigit(uint8_t(s_[end])) || s_[end] == '.')) ++end;
            try {
                size_t used = 0;
                o.literal = std::stod(s_.substr(pos_, end - pos_), &used);
                if (used != end - pos_) throw std::invalid_argument("number");
            } catch (const std::exception&) {
                fail("not a number");
            }
            pos_ = end;
            return o;
        }
        if (std::isalpha(uint8_t(c)) || c == '_') {
            size_t start = pos_;
            while (pos_ < s_.size() && (std::isalnum(uint8_t(s_[pos_])) || s_[pos_] == '_')) ++pos_;
            std::string name = s_.substr(start, pos_ - start);
            skipSpace();
            if (s_.compare(pos_, 2, "()") == 0) {
                std::string upper;
                for (char ch : name) upper += char(std::toupper(uint8_t(ch)));
                pos_ += 2;
                if (upper == "DELETED")
                    o.source = Operand::Deleted;
                else if (upper == "RECNO")
                    o.source = Operand::Recno;
                else {
                    pos_ = start;
                    fail("unknown function " + name + "()");
                }
                return o;
            }
            int index = table_.fieldIndex(name);
            if (index < 0) {
                pos_ = start;
                fail("no field " + name);
            }
            o.source = Operand::Field;
            o.field = uint32_t(index);
            o.type = table_.fields()[index].type;
            return o;
        }
        fail("unexpected '" + std::string(1, c) + "'");
    }
    std::string parseText() {
        char quote = s_[pos_++];
        size_t end = s_.find(quote, pos_);
        if (end == std::string::npos) fail("the text is never closed");
        std::string text = s_.substr(pos_, end - pos_);
        pos_ = end + 1;
        return text;
    }

    const std::string& s_;
    const zephdbf::Table& table_;
    size_t pos_ = 0;
    int depth_ = 0;
};

Value valueOf(const Operand& o, zephdbf::Table& t) {
    switch (o.source) {
        case Operand::Literal:
            return o.literal;
        case Operand::Recno:
            return double(t.recno());
        case Operand::Deleted:
            return t.deleted();
        case Operand::Field:
            break;
    }
    switch (o.type) {
        case 'N':
        case 'F': {
            auto n = t.getNumber(o.field);
            return n ? *n : 0.0;
        }
        case 'D':
            return t.getDate(o.field);
        case 'L':
            return t.getLogical(o.field).value_or(false);  // a blank logical is false here
        default:
            return t.getString(o.field);
    }
}

std::string trimRight(std::string s) {
    s.erase(s.find_last_not_of(' ') + 1);
    return s;
}

int compare(const Value& a, const Value& b) {
    if (auto* x = std::get_if<std::string>(&a)) {
        std::string l = trimRight(*x), r = trimRight(std::get<std::string>(b));
        return l < r ? -1 : l > r ? 1 : 0;
    }
    if (auto* x = std::get_if<double>(&a)) {
        double y = std::get<double>(b);
        return *x < y ? -1 : *x > y ? 1 : 0;
    }
    if (auto* x = std::get_if<zephdbf::Date>(&a)) {
        const auto& y = std::get<zephdbf::Date>(b);
        auto key = [](const zephdbf::Date& d) { return d.year * 10000 + d.month * 100 + d.day; };
        return key(*x) < key(y) ? -1 : key(*x) > key(y) ? 1 : 0;
    }
    return int(std::get<bool>(a)) - int(std::get<bool>(b));
}

bool evaluate(const Node& n, zephdbf::Table& t) {
    switch (n.kind) {
        case Node::And:
            return evaluate(*n.left, t) && evaluate(*n.right, t);
        case Node::Or:
            return evaluate(*n.left, t) || evaluate(*n.right, t);
        case Node::Not:
            return !evaluate(*n.left, t);
        case Node::Truth:
            return std::get<bool>(valueOf(n.a, t));
        case Node::Compare:
            break;
    }
    Value a = valueOf(n.a, t), b = valueOf(n.b, t);
    if (n.op == "$") {
        return trimRight(std::get<std::string>(b)).find(trimRight(std::get<std::string>(a))) !=
               std::string::npos;
    }
    int c = compare(a, b);
    if (n.op == "=" || n.op == "==") return c == 0;
    if (n.op == "!=" || n.op == "<>" || n.op == "#") return c != 0;
    if (n.op == "<") return c < 0;
    if (n.op == "<=") return c <= 0;
    if (n.op == ">") return c > 0;
    return c >= 0;
}

}  // namespace

Expression::Expression(const std::string& text, const zephdbf::Table& table)
    : root_(Parser(text, table).parse()) {}
Expression::~Expression() = default;
Expression::Expression(Expression&&) noexcept = default;

bool Expression::matches(zephdbf::Table& table) const {
    return evaluate(*root_, table);
}

}  // namespace zdbf
