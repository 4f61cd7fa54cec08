/*
 * Turns a filter text into a tree of nodes once, then computes that tree on the current record as
 * often as asked. The parser descends by precedence: .OR., .AND., .NOT., one comparison, then a
 * term, sharing a position in the text and a nesting depth. It settles each node's kind of value
 * and refuses mismatches, so the evaluating functions can take a variant's alternative without
 * checking again. A blank travels through evaluation as the monostate alternative until a
 * comparison, EMPTY() or truth() decides what it means.
 */
#include "cli/expression.h"

#include <locale.h>

#include <cctype>
#include <clocale>
#include <cwctype>
#include <optional>
#include <variant>
#include <vector>

namespace zdbf {

// A value of one of the four kinds an expression knows; a blank field (number, date or
// logical) is no value at all, and compares as nothing but "not equal".
using Value = std::variant<std::monostate, std::string, double, zephdbf::Date, bool>;

// One step of the parsed tree. And, Or and Compare have two args, Not and Call one, the other
// kinds none; evaluate() indexes args by these counts without checking them.
struct Expression::Node {
    enum Kind { And, Or, Not, Compare, Literal, Field, Recno, Deleted, Call } kind = Literal;
    // Fixed while parsing. It tells which alternative of Value the node yields, apart from a
    // blank, which can turn up where a field is involved.
    char type = 'L';  // what the node gives: C text, N number, D date, L logical
    std::vector<std::unique_ptr<Node>> args;
    std::string op;  // Compare: the operator; Call: the function's name (upper case)
    Value literal;
    // Field: the index into the table's fields, looked up once by name so that no record needs the
    // lookup again.
    uint32_t field = 0;
    // Field: the type letter as the table has it. It is finer than `type`, because the getter that
    // fieldValue() calls depends on it.
    char fieldType = 'C';
};

namespace {

using Node = Expression::Node;

// The functions an expression may call: name, the kind of argument and of result.
struct Function {
    // In upper case, since parseCall() upper-cases the name it read before it compares.
    const char* name;
    char argument;  // 0: any kind
    char result;
};
// A new entry needs its own branch in call() as well: a text function without one would be
// computed as LEN, a date function as DTOS.
constexpr Function kFunctions[] = {
    {"UPPER", 'C', 'C'}, {"LOWER", 'C', 'C'}, {"TRIM", 'C', 'C'},
    {"LEN", 'C', 'N'},   {"YEAR", 'D', 'N'},  {"MONTH", 'D', 'N'},
    {"DAY", 'D', 'N'},   {"DTOS", 'D', 'C'},  {"EMPTY", 0, 'L'},
};

// The kind of value a field gives an expression: the other layouts' binary numbers are
// numbers, their date-times dates (the time of day left out); 0 for bytes and objects.
char kindOfField(const zephdbf::FieldDef& f) {
    // These groups have to agree with the switch in fieldValue(). If a letter gave 'N' here but a
    // text there, std::get in order() would throw while records are being read.
    switch (f.type) {
        case 'C':
        case 'M':
        case 'V':
            return 'C';
        case 'N':
        case 'F':
        case 'I':
        case '+':
        case 'Y':
            return 'N';
        case 'B':
        case 'O':  // a double of 8 bytes; 10 bytes are a block number of bytes or an object
            return f.length == 8 ? 'N' : 0;
        case 'D':
        case 'T':
        case '@':
            return 'D';
        case 'L':
            return 'L';
        default:
            return 0;
    }
}

// The article is part of the wording because the result goes straight into messages, such as "'='
// compares a number with a text".
const char* kindName(char type) {
    switch (type) {
        case 'C':
            return "a text";
        case 'N':
            return "a number";
        case 'D':
            return "a date";
        default:
            return "a logical";
    }
}

class Parser {
  public:
    // Only references are kept, so the text and the table must outlive the parser. The nodes it
    // returns refer to neither.
    Parser(const std::string& text, const zephdbf::Table& table) : s_(text), table_(table) {}

    // Accepts the text only as a whole: in "A = 1 B" the tree is complete after the 1, and the
    // leftover B is reported rather than ignored.
    std::unique_ptr<Node> parse() {
        auto node = parseOr();
        skipSpace();
        if (pos_ < s_.size()) fail("unexpected '" + s_.substr(pos_, 1) + "'");
        // Without this check a filter such as "AMOUNT" would parse and then match no record,
        // because truth() takes anything but a true logical as false.
        if (node->type != 'L')
            fail("the expression gives " + std::string(kindName(node->type)) + ", not a logical");
        return node;
    }

  private:
    [[noreturn]] void fail(const std::string& what) const { failAt(pos_, what); }
    // Positions are counted from 0 inside the parser and from 1 in messages, so an error at the
    // very start reads "position 1".
    [[noreturn]] void failAt(size_t at, const std::string& what) const {
        throw ExpressionError("expression: position " + std::to_string(at + 1) + ": " + what);
    }
    void skipSpace() {
        while (pos_ < s_.size() && std::isspace(uint8_t(s_[pos_]))) ++pos_;
    }
    // Where the next token starts.
    size_t here() {
        skipSpace();
        return pos_;
    }
    // The cast matters: a byte of 0x80 or more may be a negative char, which the cctype functions
    // do not accept.
    static bool isNameChar(char c) { return std::isalnum(uint8_t(c)) || c == '_'; }
    // Accepts a keyword (case-insensitive) that is not the start of a longer name.
    bool keyword(const char* word) {
        // Spaces stay skipped even when the keyword is not there; otherwise a failed attempt
        // leaves the position alone, so callers can try one word after another.
        skipSpace();
        size_t n = std::char_traits<char>::length(word);
        // pos_ never passes the end of the text, so this subtraction cannot wrap around.
        if (s_.size() - pos_ < n) return false;
        for (size_t i = 0; i < n; ++i) {
            // Only the text is upper-cased, so `word` must be passed in upper case.
            if (std::toupper(uint8_t(s_[pos_ + i])) != word[i]) return false;
        }
        // "OR" must not match the start of ORDERS. The dotted forms end in their own point and
        // need no such test, so ".OR.B" is read as .OR. and then B.
        if (word[0] != '.' && pos_ + n < s_.size() && isNameChar(s_[pos_ + n])) return false;
        pos_ += n;
        return true;
    }
    std::unique_ptr<Node> make(Node::Kind kind, char type) {
        auto n = std::make_unique<Node>();
        n->kind = kind;
        n->type = type;
        return n;
    }
    // Builds a logical node over one or two operands; r is null for .NOT., which then gets a
    // single argument. `at` is where the operator stands, so that a wrong operand is reported
    // there and not at the end of what was read.
    std::unique_ptr<Node> join(Node::Kind kind, std::unique_ptr<Node> l, std::unique_ptr<Node> r,
                               size_t at) {
        if (l->type != 'L' || (r && r->type != 'L')) {
            failAt(at, std::string(kind == Node::Not   ? ".NOT."
                                   : kind == Node::And ? ".AND."
                                                       : ".OR.") +
                           " joins logicals");
        }
        auto n = make(kind, 'L');
        n->args.push_back(std::move(l));
        if (r) n->args.push_back(std::move(r));
        return n;
    }
    // The loop makes chains lean left: A .OR. B .OR. C becomes (A .OR. B) .OR. C. Each operand is
    // a whole .AND. chain, which is why .AND. binds tighter. `at` is taken before keyword() moves
    // past the operator.
    std::unique_ptr<Node> parseOr() {
        auto left = parseAnd();
        for (size_t at = here(); keyword(".OR.") || keyword("OR"); at = here()) {
            left = join(Node::Or, std::move(left), parseAnd(), at);
        }
        return left;
    }
    std::unique_ptr<Node> parseAnd() {
        auto left = parseNot();
        for (size_t at = here(); keyword(".AND.") || keyword("AND"); at = here()) {
            left = join(Node::And, std::move(left), parseNot(), at);
        }
        return left;
    }
    // Calls itself after .NOT., so repeated ones stack up, and otherwise goes on to a comparison.
    // Thus .NOT. A = 1 denies the comparison as a whole, while .NOT. A .AND. B denies only A.
    std::unique_ptr<Node> parseNot() {
        const size_t at = here();
        if (keyword(".NOT.") || keyword("NOT")) {
            Nesting nest(*this);
            return join(Node::Not, parseNot(), nullptr, at);
        }
        return parseComparison();
    }
    // Parentheses, calls and .NOT. nest by recursion; a bound keeps hostile input off the
    // stack's end.
    struct Nesting {
        // Counts one level for as long as the object lives, so an early return cannot leave the
        // count too high. Level 100 is still accepted and level 101 fails. The destructor does not
        // run after that throw, but the exception ends the parse anyway.
        explicit Nesting(Parser& p) : parser(p) {
            if (++parser.depth_ > kMaxDepth) parser.fail("the expression nests too deeply");
        }
        ~Nesting() { --parser.depth_; }
        Parser& parser;
    };
    static constexpr int kMaxDepth = 100;
    bool peekIs(char c) const { return pos_ < s_.size() && s_[pos_] == c; }

    // Takes one comparison at most: in A < B < C the second < is left over and reported by the
    // caller. With no operator the bare term is returned, which lets ACTIVE or DELETED() be a
    // condition and NAME a function's argument.
    std::unique_ptr<Node> parseComparison() {
        auto left = parseTerm();
        skipSpace();
        size_t at = pos_;
        std::string op = parseOperator();
        if (op.empty()) return left;
        auto right = parseTerm();
        return compareNode(std::move(left), std::move(op), std::move(right), at);
    }
    std::string parseOperator() {
        // The two-character operators come first. With "<" ahead of "<=", the text "<= 5" would
        // give "<" and leave "= 5" to fail as a value.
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
    // A text literal beside a date reads as a date: BORN > '2000-01-01'.
    void textLiteralAsDate(Node& literal, size_t at) {
        const std::string text = std::get<std::string>(literal.literal);
        try {
            literal.literal = zephdbf::Date::parse(text);
        } catch (const zephdbf::Error&) {
            failAt(at, "not a date: '" + text + "'");
        }
        literal.type = 'D';
    }
    // Checks both operands and builds the node. The conversion of literals has to come before the
    // comparison of kinds, or BORN > '2000-01-01' would be refused as a date against a text. Only
    // a literal is converted: TRIM('2000-01-01') beside a date remains an error.
    std::unique_ptr<Node> compareNode(std::unique_ptr<Node> a, std::string op,
                                      std::unique_ptr<Node> b, size_t at) {
        if (a->type == 'D' && b->type == 'C' && b->kind == Node::Literal) textLiteralAsDate(*b, at);
        if (b->type == 'D' && a->type == 'C' && a->kind == Node::Literal) textLiteralAsDate(*a, at);
        if (op == "$" && (a->type != 'C' || b->type != 'C')) failAt(at, "'$' compares texts");
        if (a->type != b->type) {
            failAt(at, "'" + op + "' compares " + kindName(a->type) + " with " + kindName(b->type));
        }
        auto n = make(Node::Compare, 'L');
        n->op = std::move(op);
        n->args.push_back(std::move(a));
        n->args.push_back(std::move(b));
        return n;
    }

    // The order of the tests decides what a start means: d' is a date before D can be a name, .T.
    // is tried before a number because both may begin with a point, and TRUE and FALSE are taken
    // before field names.
    std::unique_ptr<Node> parseTerm() {
        skipSpace();
        if (pos_ >= s_.size()) fail("a value expected");
        const char c = s_[pos_];
        if (c == '(') {
            Nesting nest(*this);
            ++pos_;
            auto inner = parseOr();
            skipSpace();
            if (!peekIs(')')) fail("')' expected");
            ++pos_;
            // The parentheses leave no node behind; the inner one is returned as it is, so a
            // literal in parentheses can still be read as a date.
            return inner;
        }
        if (c == '\'' || c == '"') return literal(parseText(), 'C');
        if ((c == 'd' || c == 'D') && pos_ + 1 < s_.size() &&
            (s_[pos_ + 1] == '\'' || s_[pos_ + 1] == '"')) {
            return parseDateLiteral();
        }
        if (keyword(".T.") || keyword("TRUE")) return literal(true, 'L');
        if (keyword(".F.") || keyword("FALSE")) return literal(false, 'L');
        // A sign is part of a number literal, as there is no arithmetic: "-3.5" is one value,
        // while "-AMOUNT" fails as a number.
        if (std::isdigit(uint8_t(c)) || c == '-' || c == '+' || c == '.') return parseNumber();
        if (std::isalpha(uint8_t(c)) || c == '_') return parseName();
        fail("unexpected '" + std::string(1, c) + "'");
    }
    std::unique_ptr<Node> literal(Value v, char type) {
        auto n = make(Node::Literal, type);
        n->literal = std::move(v);
        return n;
    }
    std::unique_ptr<Node> parseDateLiteral() {
        // Steps over the d so that parseText() finds the quote, and keeps its position for the
        // message.
        size_t start = pos_++;
        std::string text = parseText();
        try {
            return literal(zephdbf::Date::parse(text), 'D');
        } catch (const zephdbf::Error&) {
            failAt(start, "not a date: " + text);
        }
    }
    std::unique_ptr<Node> parseNumber() {
        // The first character may be a sign or a point, so it is taken without a test; parseTerm()
        // has already checked it.
        size_t end = pos_ + 1;
        while (end < s_.size() && (std::isdigit(uint8_t(s_[end])) || s_[end] == '.')) ++end;
        double value = 0;
        try {
            size_t used = 0;
            value = std::stod(s_.substr(pos_, end - pos_), &used);
            // The scan lets several points through and std::stod stops at the second: for "1.2.3"
            // it uses 3 characters of 5, and the difference turns the text down.
            if (used != end - pos_) throw std::invalid_argument("number");
        } catch (const std::exception&) {
            fail("not a number");
        }
        // Moved only after success, so that fail() above still names the start of the number.
        pos_ = end;
        return literal(value, 'N');
    }
    // A name followed by '(' is a call, even with spaces between, and any other is a field. A
    // field called YEAR can therefore be used beside the function YEAR().
    std::unique_ptr<Node> parseName() {
        const size_t start = pos_;
        while (pos_ < s_.size() && isNameChar(s_[pos_])) ++pos_;
        const std::string name = s_.substr(start, pos_ - start);
        skipSpace();
        if (peekIs('(')) return parseCall(name, start);
        int index = table_.fieldIndex(name);
        if (index < 0) failAt(start, "no field " + name + " in " + table_.path());
        const zephdbf::FieldDef& f = table_.fields()[index];
        const char kind = kindOfField(f);
        if (kind == 0)
            failAt(start, f.type == 'O'
                              ? std::string("object fields cannot be compared")
                              : "field " + f.name + " holds bytes, which cannot be compared");
        auto n = make(Node::Field, kind);
        n->field = uint32_t(index);
        n->fieldType = f.type;
        return n;
    }
    // Reads the argument as a full expression, so calls may nest and EMPTY() may even take a
    // comparison. Checking the argument's kind here is what allows call() to pick its branch by
    // the value it gets.
    std::unique_ptr<Node> parseCall(const std::string& name, size_t start) {
        std::string upper;
        for (char ch : name) upper += char(std::toupper(uint8_t(ch)));
        Nesting nest(*this);
        ++pos_;  // '('
        skipSpace();
        // Handled apart from the table of functions, whose entries each take exactly one argument.
        if (upper == "DELETED" || upper == "RECNO") {
            if (!peekIs(')')) fail(upper + "() takes no argument");
            ++pos_;
            return make(upper == "DELETED" ? Node::Deleted : Node::Recno,
                        upper == "DELETED" ? 'L' : 'N');
        }
        const Function* f = nullptr;
        for (const Function& candidate : kFunctions) {
            if (upper == candidate.name) f = &candidate;
        }
        if (f == nullptr) failAt(start, "unknown function " + name + "()");
        const size_t argumentAt = pos_;
        auto argument = parseOr();
        skipSpace();
        if (!peekIs(')')) fail("')' expected");
        ++pos_;
        if (f->argument != 0 && argument->type != f->argument) {
            failAt(argumentAt, upper + "() takes " + kindName(f->argument));
        }
        auto n = make(Node::Call, f->result);
        n->op = upper;
        n->args.push_back(std::move(argument));
        return n;
    }
    // Expects to stand on the opening quote and ends after the next one of the same kind. There
    // are no escapes: a text with an apostrophe has to be put in double quotes.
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
    // The next unread byte, at most s_.size(), which stands for the end of the text.
    size_t pos_ = 0;
    int depth_ = 0;
};

std::string trimRight(std::string s) {
    // When nothing but spaces is left, find_last_not_of gives npos, and npos + 1 wraps to 0, so
    // the whole text is erased.
    s.erase(s.find_last_not_of(' ') + 1);
    return s;
}

// Upper or lower case of UTF-8 text, letter by letter as Unicode has it (C.UTF-8's tables,
// made current for this thread only while it runs), leaving bytes that are not UTF-8 as they
// are; without that locale, ASCII letters only.
std::string changeCase(const std::string& text, bool upper) {
    // Created on the first call and kept for the life of the process, so that converting a value
    // does not load a locale each time.
    static const locale_t utf8 = newlocale(LC_CTYPE_MASK, "C.UTF-8", locale_t(0));
    if (utf8 == locale_t(0)) {
        std::string out = text;
        for (char& c : out) c = char(upper ? std::toupper(uint8_t(c)) : std::tolower(uint8_t(c)));
        return out;
    }
    const locale_t previous = uselocale(utf8);
    std::string out;
    mbstate_t in{};
    for (size_t i = 0; i < text.size();) {
        wchar_t wc = 0;
        const size_t n = std::mbrtowc(&wc, text.data() + i, text.size() - i, &in);
        // Both error results of mbrtowc are huge values and so exceed the remaining length. 0
        // means a NUL character, which must also move on by one byte or the loop would never end.
        if (n == 0 || n > text.size() - i) {  // not UTF-8 here: the byte as it is
            out += text[i++];
            in = mbstate_t{};
            continue;
        }
        wc = wchar_t(upper ? std::towupper(wint_t(wc)) : std::towlower(wint_t(wc)));
        char buffer[MB_LEN_MAX];
        mbstate_t state{};
        const size_t m = std::wcrtomb(buffer, wc, &state);
        // If the changed letter cannot be encoded, the original bytes stay. A changed letter may
        // take more or fewer bytes than before, which is why `out` is built up separately.
        if (m == size_t(-1)) {
            out.append(text, i, n);
        } else {
            out.append(buffer, m);
        }
        i += n;
    }
    uselocale(previous);
    return out;
}

// The number of characters of UTF-8 text (continuation bytes are not counted).
double characters(const std::string& text) {
    size_t n = 0;
    // "Zoë" has 4 bytes, the last of them a continuation byte, and so counts 3.
    for (char c : text) n += (uint8_t(c) & 0xC0) != 0x80;
    return double(n);
}

Value evaluate(const Node& n, zephdbf::Table& t);

// A value that is present is not empty, even 0 or false; for texts, spaces alone count as empty.
bool isEmpty(const Value& v) {
    if (std::holds_alternative<std::monostate>(v)) return true;
    if (auto* s = std::get_if<std::string>(&v)) return trimRight(*s).empty();
    return false;
}

// Computes the argument first, then picks the branch by the kind of value. EMPTY has to be
// answered before the test for a blank, which passes every other function's blank on: YEAR(BORN)
// of a blank BORN is blank, and so YEAR(BORN) < 1960 is false.
Value call(const Node& n, zephdbf::Table& t) {
    const Value v = evaluate(*n.args[0], t);
    if (n.op == "EMPTY") return isEmpty(v);
    if (std::holds_alternative<std::monostate>(v)) return std::monostate{};
    if (auto* s = std::get_if<std::string>(&v)) {
        if (n.op == "UPPER") return changeCase(*s, true);
        if (n.op == "LOWER") return changeCase(*s, false);
        if (n.op == "TRIM") return trimRight(*s);
        return characters(trimRight(*s));  // LEN
    }
    const auto& d = std::get<zephdbf::Date>(v);
    if (n.op == "YEAR") return double(d.year);
    if (n.op == "MONTH") return double(d.month);
    if (n.op == "DAY") return double(d.day);
    char text[16];
    // Zero padding gives eight digits, 2024-01-31 becoming "20240131", so that these texts sort in
    // the order of their dates.
    std::snprintf(text, sizeof text, "%04d%02d%02d", d.year, d.month, d.day);  // DTOS
    return std::string(text);
}

// Reads the field with the getter for its type letter and turns a missing value into the monostate
// alternative. The default covers the text types C, M and V; the parser has refused the types that
// hold bytes.
Value fieldValue(const Node& n, zephdbf::Table& t) {
    switch (n.fieldType) {
        case 'N':
        case 'F': {
            std::optional<double> v = t.getNumber(n.field);
            return v ? Value(*v) : Value();
        }
        case 'I':
        case '+':
        case 'Y':
        case 'B':
        case 'O': {
            std::optional<double> v = t.getReal(n.field);
            return v ? Value(*v) : Value();
        }
        case 'D': {
            zephdbf::Date d = t.getDate(n.field);
            return d.blank() ? Value() : Value(d);
        }
        case 'T':
        case '@': {
            std::optional<zephdbf::DateTime> v = t.getDateTime(n.field);
            return v ? Value(v->date) : Value();
        }
        case 'L': {
            std::optional<bool> v = t.getLogical(n.field);
            return v ? Value(*v) : Value();
        }
        default:
            return t.getString(n.field);
    }
}

// Gives -1, 0 or 1. Both values must hold the same alternative and neither may be blank, or
// std::get throws; compareNode() sees to the first and compare() to the second.
int order(const Value& a, const Value& b) {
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
        // Packs a date into one number that grows with it: 2000-01-02 becomes 20000102.
        auto key = [](const zephdbf::Date& d) { return d.year * 10000 + d.month * 100 + d.day; };
        return key(*x) < key(y) ? -1 : key(*x) > key(y) ? 1 : 0;
    }
    return int(std::get<bool>(a)) - int(std::get<bool>(b));
}

// The blank test comes first because order() cannot take a blank. It makes <> true when either
// side is blank, even when both are.
bool compare(const Node& n, zephdbf::Table& t) {
    const Value a = evaluate(*n.args[0], t), b = evaluate(*n.args[1], t);
    const bool unequalOp = n.op == "!=" || n.op == "<>" || n.op == "#";
    // A blank is no value: it equals nothing (not 0, not another blank) and orders nowhere.
    if (std::holds_alternative<std::monostate>(a) || std::holds_alternative<std::monostate>(b)) {
        return unequalOp;
    }
    if (n.op == "$") {
        // Looks for the left text in the right one. Both lose their trailing spaces first, so a
        // padded value can be found inside a longer text; a left side of spaces alone is found in
        // any text.
        return trimRight(std::get<std::string>(b)).find(trimRight(std::get<std::string>(a))) !=
               std::string::npos;
    }
    const int c = order(a, b);
    if (n.op == "=" || n.op == "==") return c == 0;
    if (unequalOp) return c != 0;
    if (n.op == "<") return c < 0;
    if (n.op == "<=") return c <= 0;
    if (n.op == ">") return c > 0;
    // Only ">=" is left here; an operator added to parseOperator() needs a branch above or it
    // would act like ">=".
    return c >= 0;
}

bool truth(const Value& v) {
    const bool* b = std::get_if<bool>(&v);
    return b != nullptr && *b;  // a blank logical is not true
}

Value evaluate(const Node& n, zephdbf::Table& t) {
    switch (n.kind) {
        case Node::And:
            // A blank operand counts as false, and the right side is not computed once the left
            // has settled the result.
            return truth(evaluate(*n.args[0], t)) && truth(evaluate(*n.args[1], t));
        case Node::Or:
            return truth(evaluate(*n.args[0], t)) || truth(evaluate(*n.args[1], t));
        case Node::Not:
            // A blank turns into true here: .NOT. ACTIVE matches records whose ACTIVE is blank.
            return !truth(evaluate(*n.args[0], t));
        case Node::Compare:
            return compare(n, t);
        case Node::Literal:
            return n.literal;
        case Node::Field:
            return fieldValue(n, t);
        case Node::Recno:
            return double(t.recno());
        case Node::Deleted:
            return t.deleted();
        case Node::Call:
            return call(n, t);
    }
    return std::monostate{};
}

}  // namespace

// The table is used only to look up fields. The tree remembers their indexes, so matches() must be
// given a table with the same fields in the same order.
Expression::Expression(const std::string& text, const zephdbf::Table& table)
    : root_(Parser(text, table).parse()) {}
// This and the move constructor are defined here because the header only declares Node, and
// unique_ptr needs the complete type to delete it.
Expression::~Expression() = default;
Expression::Expression(Expression&&) noexcept = default;

// Reads the record the table stands on and does not move it. A moved-from Expression has no tree
// left and must not be asked.
bool Expression::matches(zephdbf::Table& table) const {
    return truth(evaluate(*root_, table));
}

const char* Expression::grammar() {
    return R"grammar(Filter expressions (--for, --while)

  A comparison:     FIELD op VALUE, e.g.  AMOUNT > 100   NAME = 'Ann'   BORN >= '2000-01-01'
  op:               =  ==  !=  <>  #  <  <=  >  >=     and  $  (is contained in: 'ab' $ NAME)
  Joined with:      .AND.  .OR.  .NOT.   (also and  or  not), and parentheses
  Values:           'text' or "text"; numbers (12, -3.5); dates d'2024-01-31' (a date field
                    compared with a text such as '2024-01-31' compares as a date);
                    .T. .F. (also true false); field names (any case)
  Functions:        UPPER(t) LOWER(t) TRIM(t) LEN(t)   texts
                    YEAR(d) MONTH(d) DAY(d) DTOS(d)    dates (DTOS gives 'YYYYMMDD')
                    EMPTY(x)   true for a blank field or an empty text
                    DELETED()  true for a record marked deleted;  RECNO()  the record number
  A logical on its own is a condition:  ACTIVE   .NOT. DELETED()   EMPTY(BORN)

  Texts compare without their trailing spaces. A blank number, date or logical is no value:
  it equals nothing (AMOUNT = 0 does not match a blank AMOUNT; EMPTY(AMOUNT) does), differs
  from everything (!=) and is neither smaller nor larger than anything; so is a null.
  Other layouts' fields: I + Y and the doubles (B, O) are numbers, T and @ dates (their
  time of day left out), V texts; G P Q and objects hold bytes and are not compared.

Examples:
  zdbf export cust.dbf --for "AMOUNT > 100 .AND. ACTIVE"
  zdbf export cust.dbf --for "UPPER(CITY) = 'LISBON' .OR. YEAR(BORN) < 1960"
  zdbf sort cust.dbf old.dbf --key NAME --for "BORN < '1970-01-01' .AND. .NOT. EMPTY(NOTES)"
)grammar";
}

}  // namespace zdbf
