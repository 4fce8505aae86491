/*
 * Runs scripts in a small line-based Basic against a host: the text is cut into tokens, parsed
 * into a tree of statements and expressions, and the tree is then walked. Interpreter::run first
 * moves each Sub's text into subs_, then parses and runs what is left; a Sub's body is parsed anew
 * at each call. Variables, controls and collected output live in the Interpreter, and the Machine
 * that walks the tree works on them by reference, so they last from one run to the next. run_sub
 * can call just the Subs that an earlier run has stored. A Failure raised at any stage ends the
 * script, and its text goes to error_.
 */
#include "tests/docs/basic.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <memory>
#include <sstream>
#include <stdexcept>

#include "interface/interface.h"

namespace basic {

// ---- tokens ----

struct Token {
    // End closes each vector that tokenize returns. The parser steps over a token only after
    // recognising it as something else, so it can look at the current token without a bounds
    // check.
    enum Kind { Name, Number, Color, String, Op, End } kind;
    std::string text;  // the name, the operator, the string's contents
    int64_t number = 0;
};

// Compares without regard to case, and is used for keywords. Names of variables, controls and
// members are looked up exactly as spelled. The casts are needed because tolower is undefined for
// negative char values.
bool same_word(const std::string &a, const char *b) {
    if (a.size() != strlen(b)) return false;
    for (size_t i = 0; i < a.size(); i++)
        if (tolower(static_cast<unsigned char>(a[i])) != tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

struct Failure : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// One line without its comment, as tokens.
std::vector<Token> tokenize(const std::string &line) {
    std::vector<Token> out;
    size_t i = 0;
    while (i < line.size()) {
        char c = line[i];
        if (isspace(static_cast<unsigned char>(c))) {
            i++;
        } else if (c == '\'' || (c == '/' && i + 1 < line.size() && line[i + 1] == '/')) {
            // Tested before the operators, so // is not read as two divisions. An apostrophe
            // inside a string does not get here, since the string branch consumes the whole
            // literal at once.
            break;  // a comment to the end of the line
        } else if (isalpha(static_cast<unsigned char>(c)) || c == '_') {
            size_t j = i;
            while (j < line.size() && (isalnum(static_cast<unsigned char>(line[j])) || line[j] == '_')) j++;
            out.push_back({Token::Name, line.substr(i, j - i)});
            i = j;
        } else if (isdigit(static_cast<unsigned char>(c))) {
            size_t j = i;
            while (j < line.size() && isdigit(static_cast<unsigned char>(line[j]))) j++;
            out.push_back({Token::Number, line.substr(i, j - i), std::stoll(line.substr(i, j - i))});
            i = j;
        } else if (c == '&' && i + 1 < line.size() && (line[i + 1] == 'h' || line[i + 1] == 'c')) {
            // The prefix letter must be lower case. &hFF becomes the Number 255 and &cFF0000 the
            // Color 0xFF0000; both are read as hexadecimal and differ in their kind.
            size_t j = i + 2;
            while (j < line.size() && isxdigit(static_cast<unsigned char>(line[j]))) j++;
            // Must come before the conversion, because std::stoll throws an exception of another
            // type when it gets no digits.
            if (j == i + 2) throw Failure("a literal without digits");
            int64_t v = std::stoll(line.substr(i + 2, j - i - 2), nullptr, 16);
            out.push_back({line[i + 1] == 'h' ? Token::Number : Token::Color, line.substr(i, j - i), v});
            i = j;
        } else if (c == '"') {
            std::string text;
            size_t j = i + 1;
            for (;; j++) {
                if (j >= line.size()) throw Failure("a string without its closing quote");
                if (line[j] == '"') {
                    // A doubled quote stands for one quote inside the string, so "a""b" gives a"b.
                    // The extra j++ steps over the second quote, which would otherwise be taken
                    // for the closing one.
                    if (j + 1 < line.size() && line[j + 1] == '"') {
                        text += '"';
                        j++;
                        continue;
                    }
                    break;
                }
                text += line[j];
            }
            out.push_back({Token::String, text});
            i = j + 1;
        } else {
            static const char *two[] = {"<>", "<=", ">="};
            std::string op(1, c);
            // Prefers the two-character operator where one fits, so <> is a single token and i
            // moves on by two. At the last character of the line compare sees one character, which
            // matches none of them.
            for (const char *t : two)
                if (line.compare(i, 2, t) == 0) op = t;
            // Testing the first character is enough, since the two-character operators all begin
            // with < or >.
            if (std::string("=<>+-*/(),.").find(c) == std::string::npos)
                throw Failure("unknown character " + op);
            out.push_back({Token::Op, op});
            i += op.size();
        }
    }
    out.push_back({Token::End, ""});
    return out;
}

// ---- syntax ----

struct Expr;
using ExprP = std::shared_ptr<Expr>;

// Which fields count depends on kind. Number, Color and Boolean use number; Member hangs off base;
// Not and Negate use left alone; Binary uses left and right with the operator in text. Nodes are
// shared by pointer, so copying a statement does not copy its expressions.
struct Expr {
    enum Kind { Number, Color, String, Nil, Boolean, Name, Member, New, Not, Negate, Binary } kind;
    int64_t number = 0;
    std::string text;  // name, member, type, string, operator
    ExprP base, left, right;
    std::vector<ExprP> args;
    // Separates a.b from a.b(), which the args cannot do when there are none. Reading tries a
    // property only without parentheses, and an assignment with them goes to the host's assign
    // instead of set.
    bool parens = false;  // args were given in parentheses
};

struct Stmt;
using Block = std::vector<Stmt>;

// Holds blocks of its own type; std::vector allows an incomplete element type here as long as Stmt
// is complete before the vectors are used. A null value in a Dim means the variable starts as Nil.
struct Stmt {
    enum Kind { Dim, Assign, Call, For, If, Exit, Return } kind;
    int line = 0;
    std::string name;                               // Dim, For: the variable
    ExprP target, value, from, to;                  // Assign: target = value; Dim: value; For: from, to
    std::vector<std::pair<ExprP, Block>> branches;  // If: conditions and bodies
    Block body, otherwise;                          // For: body; If: Else
};

// Each precedence level is a method that calls the next tighter one: expression (Or), conjunction
// (And), negation (Not), comparison, sum, product, unary, postfix, primary. So 1 + 2 * 3 = 7 And
// Not x becomes And(=(+(1, *(2, 3)), 7), Not(x)). A level returns at the first token it does not
// handle, and the caller decides whether that token may stand there. The tokens are the parser's
// own copy.
struct Parser {
    std::vector<Token> t;
    size_t at = 0;

    const Token &peek() const { return t[at]; }
    bool word(const char *w) const { return peek().kind == Token::Name && same_word(peek().text, w); }
    bool op(const char *o) const { return peek().kind == Token::Op && peek().text == o; }
    bool at_end() const { return peek().kind == Token::End; }
    void expect_word(const char *w) {
        if (!word(w)) throw Failure(std::string("expected ") + w);
        at++;
    }
    void expect_op(const char *o) {
        if (!op(o)) throw Failure(std::string("expected ") + o);
        at++;
    }
    std::string name() {
        if (peek().kind != Token::Name) throw Failure("expected a name");
        return t[at++].text;
    }

    // Empty parentheses give an empty list. After a comma another expression is required, so f(1,)
    // fails.
    std::vector<ExprP> arguments() {  // after "(": up to and with ")"
        std::vector<ExprP> args;
        if (op(")")) {
            at++;
            return args;
        }
        for (;;) {
            args.push_back(expression());
            if (op(")")) break;
            expect_op(",");
        }
        at++;
        return args;
    }

    ExprP primary() {
        const Token &k = peek();
        auto e = std::make_shared<Expr>();
        if (k.kind == Token::Number || k.kind == Token::Color) {
            e->kind = k.kind == Token::Number ? Expr::Number : Expr::Color;
            e->number = k.number;
            at++;
        } else if (k.kind == Token::String) {
            e->kind = Expr::String;
            e->text = k.text;
            at++;
        } else if (op("(")) {
            at++;
            // The inner expression replaces the node made above, so parentheses leave no trace in
            // the tree beyond the grouping.
            e = expression();
            expect_op(")");
        } else if (word("Nil")) {
            e->kind = Expr::Nil;
            at++;
        } else if (word("True") || word("False")) {
            e->kind = Expr::Boolean;
            e->number = word("True");
            at++;
        } else if (word("New")) {
            // The words tested up to here are matched before plain names, so a script cannot use
            // Nil, True, False or New as a variable. parens is left unset because New T and New
            // T() mean the same.
            at++;
            e->kind = Expr::New;
            e->text = name();
            if (op("(")) {
                at++;
                e->args = arguments();
            }
        } else {
            e->kind = Expr::Name;
            e->text = name();
            if (op("(")) {
                at++;
                e->args = arguments();
                e->parens = true;
            }
        }
        return e;
    }

    // Builds the chain from the left: a.b(1).c is member c of the result of b(1), which is taken
    // from a.
    ExprP postfix() {
        ExprP e = primary();
        while (op(".")) {
            at++;
            auto m = std::make_shared<Expr>();
            m->kind = Expr::Member;
            m->base = e;
            m->text = name();
            if (op("(")) {
                at++;
                m->args = arguments();
                m->parens = true;
            }
            e = m;
        }
        return e;
    }

    // The operator is passed as a literal in one spelling, so a script's mod or MOD arrives as
    // "Mod" and eval can compare it exactly.
    ExprP binary(const char *which, ExprP l, ExprP r) {
        auto e = std::make_shared<Expr>();
        e->kind = Expr::Binary;
        e->text = which;
        e->left = l;
        e->right = r;
        return e;
    }

    // Binds looser than member access and tighter than multiplication: -a.b negates a.b, and -2 *
    // 3 is (-2) * 3.
    ExprP unary() {
        if (op("-")) {
            at++;
            auto e = std::make_shared<Expr>();
            e->kind = Expr::Negate;
            e->left = unary();
            return e;
        }
        return postfix();
    }
    ExprP product() {
        ExprP e = unary();
        for (;;) {
            if (op("*") || op("/")) {
                std::string o = t[at++].text;
                e = binary(o == "*" ? "*" : "/", e, unary());
            } else if (word("Mod")) {
                at++;
                e = binary("Mod", e, unary());
            } else {
                return e;
            }
        }
    }
    // The loop groups to the left: 10 - 3 - 2 is (10 - 3) - 2 = 5. product works the same way.
    ExprP sum() {
        ExprP e = product();
        while (op("+") || op("-")) {
            bool plus = op("+");
            at++;
            e = binary(plus ? "+" : "-", e, product());
        }
        return e;
    }
    ExprP comparison() {
        ExprP e = sum();
        // Takes at most one comparison, so the second = in a = b = c is left over for the caller.
        // The order of the list does not matter, since the tokenizer has already made whole
        // operators.
        for (const char *o : {"=", "<>", "<=", ">=", "<", ">"}) {
            if (op(o)) {
                at++;
                return binary(o, e, sum());
            }
        }
        return e;
    }
    // Not sits above the comparison, so Not a = b means Not (a = b).
    ExprP negation() {
        if (word("Not")) {
            at++;
            auto e = std::make_shared<Expr>();
            e->kind = Expr::Not;
            e->left = negation();
            return e;
        }
        return comparison();
    }
    ExprP conjunction() {
        ExprP e = negation();
        while (word("And")) {
            at++;
            e = binary("And", e, negation());
        }
        return e;
    }
    ExprP expression() {
        ExprP e = conjunction();
        while (word("Or")) {
            at++;
            e = binary("Or", e, conjunction());
        }
        return e;
    }

    // An assignment, or a call with or without parentheses, up to the end of the tokens.
    Stmt simple(int line) {
        Stmt s;
        s.line = line;
        if (word("Call")) {
            at++;
            s.kind = Stmt::Call;
            s.target = postfix();
        } else if (word("Return")) {
            at++;
            s.kind = Stmt::Return;
        } else if (word("Exit")) {
            at++;
            if (word("For")) at++;
            s.kind = Stmt::Exit;
        } else {
            // Reads the left side with postfix, not expression, so that the first = is still there
            // to mean assignment. Later ones are comparisons: x = a = b stores a Boolean in x.
            s.target = postfix();
            if (op("=")) {
                at++;
                s.kind = Stmt::Assign;
                s.value = expression();
            } else {
                s.kind = Stmt::Call;
                if (!at_end()) {
                    // Arguments without parentheses may follow a plain name or member, as in
                    // MsgBox "hi". After f(1) a further argument is refused, because the call
                    // already has its list.
                    if (s.target->parens || (s.target->kind != Expr::Name && s.target->kind != Expr::Member))
                        throw Failure("arguments after a call");
                    for (;;) {
                        s.target->args.push_back(expression());
                        if (at_end()) break;
                        expect_op(",");
                    }
                }
            }
        }
        if (!at_end()) throw Failure("more after the statement: " + peek().text);
        return s;
    }
};

struct Line {
    int number;
    std::vector<Token> tokens;
};

// A cursor over the non-blank lines. block and statement call each other and share at, so a nested
// body starts right after its opening line and the outer block resumes after its closing one.
struct Lines {
    std::vector<Line> lines;
    size_t at = 0;

    bool starts(const char *w, const char *second = nullptr) const {
        if (at >= lines.size()) return false;
        // t[1] exists here because parse keeps only lines with at least one token before End.
        const std::vector<Token> &t = lines[at].tokens;
        if (t[0].kind != Token::Name || !same_word(t[0].text, w)) return false;
        return !second || (t[1].kind == Token::Name && same_word(t[1].text, second));
    }

    // Statements up to (not including) a line that starts with one of `ends`.
    Block block(const std::vector<std::pair<const char *, const char *>> &ends) {
        // An empty list of ends means the body runs to the end of the text; otherwise running out
        // of lines is a Failure. The ending line is left unread, so that an If can tell ElseIf,
        // Else and End If apart.
        Block out;
        for (;;) {
            if (at >= lines.size()) {
                if (ends.empty()) return out;
                throw Failure(std::string("the script ends before ") + ends[0].first);
            }
            for (const auto &e : ends)
                if (starts(e.first, e.second)) return out;
            out.push_back(statement());
        }
    }

    Stmt statement() {
        // The line is counted as consumed before it is parsed, so that nested blocks begin with
        // the next one. The reference stays valid because the vector does not change during
        // parsing.
        const Line &line = lines[at++];
        Parser p{line.tokens};
        Stmt s;
        s.line = line.number;
        try {
            if (p.word("Dim")) {
                p.at++;
                s.kind = Stmt::Dim;
                s.name = p.name();
                p.expect_word("As");
                if (p.word("New")) {
                    // primary sees the word New itself and so reads the type and its arguments
                    // together.
                    s.value = p.primary();
                } else {
                    p.name();  // the type, which only New needs
                    if (p.op("=")) {
                        p.at++;
                        s.value = p.expression();
                    }
                }
            } else if (p.word("For")) {
                p.at++;
                s.kind = Stmt::For;
                s.name = p.name();
                // The loop variable may be declared in place, as in For i As Integer = 1 To 3; the
                // type is read and dropped.
                if (p.word("As")) {
                    p.at++;
                    p.name();
                }
                p.expect_op("=");
                s.from = p.expression();
                p.expect_word("To");
                s.to = p.expression();
                if (!p.at_end()) throw Failure("more after the For");
                s.body = block({{"Next", nullptr}});
                // Steps over the Next, which is sure to be there, since block would have thrown
                // without it. What follows the word on that line is not looked at.
                at++;
                return s;
            } else if (p.word("If")) {
                p.at++;
                s.kind = Stmt::If;
                ExprP condition = p.expression();
                p.expect_word("Then");
                if (!p.at_end()) {  // the one-line If
                    // The statement after Then comes from the same token list, so no End If is
                    // expected. It must reach the end of the line, which rules out an Else there.
                    s.branches.push_back({condition, {p.simple(line.number)}});
                    return s;
                }
                const std::vector<std::pair<const char *, const char *>> ends = {
                    {"ElseIf", nullptr}, {"Else", nullptr}, {"End", "If"}};
                s.branches.push_back({condition, block(ends)});
                // Each ElseIf adds its condition and body in source order, the order in which run
                // tests them.
                while (starts("ElseIf")) {
                    Parser q{lines[at++].tokens};
                    q.at++;
                    ExprP c = q.expression();
                    q.expect_word("Then");
                    s.branches.push_back({c, block(ends)});
                }
                if (starts("Else")) {
                    at++;
                    s.otherwise = block({{"End", "If"}});
                }
                at++;  // End If
                return s;
            } else {
                return p.simple(line.number);
            }
            if (!p.at_end()) throw Failure("more after the statement: " + p.peek().text);
        } catch (const Failure &f) {
            throw Failure("line " + std::to_string(line.number) + ": " + f.what());
        }
        return s;
    }
};

// ---- running ----

struct Val {
    host::Value v;
    // While this is not empty, v is Nil and the value stands for the control itself. Reading or
    // assigning one of its properties works; passing it as an argument or storing it in a variable
    // fails.
    std::string control;  // set for a window control, which the host does not have
};

// ExitFor and ReturnNow carry control flow out of nested run calls. They do not derive from
// Failure, so the handlers for script errors let them pass.
struct ExitFor {};
struct ReturnNow {};

// The statements of a script's text whose first line is line first_line + 1.
Block parse(const std::string &source, int first_line);

// Walks the tree for one run. line holds the number of the statement being run, so fail can name
// it without passing it through every method.
struct Machine {
    Interpreter &in;
    host::Host &h;
    int line = 0;

    [[noreturn]] void fail(const std::string &what) {
        throw Failure("line " + std::to_string(line) + ": " + what);
    }

    // No conversion takes place: a Boolean or a String where an Integer is needed stops the
    // script. what names the value in the message.
    int32_t integer(const Val &x, const char *what) {
        if (x.v.type() != host::Type::Integer) fail(std::string(what) + " is not an integer");
        return x.v.as_integer();
    }
    bool boolean(const Val &x) {
        if (x.v.type() != host::Type::Boolean) fail("a condition that is not a Boolean");
        return x.v.as_boolean();
    }
    // Nil counts as the empty string, so it can be joined to text or printed.
    std::string text(const Val &x) {
        if (x.v.type() != host::Type::String && !x.v.is_nil()) fail("not a string");
        return x.v.is_nil() ? "" : h.string_bytes(x.v);
    }

    // Compares names with their case. A class the host does not know gives false, and member then
    // treats the name as a method.
    bool has_property(const host::Value &object, const std::string &name) {
        const REALclassDefinition *c = h.find_class(h.class_name(object));
        if (!c) return false;
        for (int32_t i = 0; i < c->propertyCount; i++)
            if (name == c->properties[i].name) return true;
        return false;
    }

    // Gives a pointer into the block's own bytes, not a copy, so a write through byte_at changes
    // the block the script holds.
    uint8_t *memory(const host::Value &block, int32_t *size) {
        auto ptr = reinterpret_cast<memoryBlockGetPtrFn>(h.entry("memoryBlockGetPtr"));
        auto length = reinterpret_cast<memoryBlockGetSizeFn>(h.entry("memoryBlockGetSize"));
        REALmemoryBlock handle = reinterpret_cast<REALmemoryBlock>(block.object_handle());
        *size = length(handle);
        return static_cast<uint8_t *>(ptr(handle));
    }
    uint8_t *byte_at(const host::Value &block, int32_t index) {
        int32_t size = 0;
        uint8_t *bytes = memory(block, &size);
        // A block of size 4 takes the indices 0 to 3; anything else stops the script before the
        // pointer is used.
        if (index < 0 || index >= size) fail("MemoryBlock.Byte(" + std::to_string(index) + ") out of bounds");
        return bytes + index;
    }

    std::vector<host::Value> values(const std::vector<ExprP> &args) {
        std::vector<host::Value> out;
        for (const ExprP &a : args) {
            Val v = eval(*a);
            if (!v.control.empty()) fail("a control as an argument");
            out.push_back(v.v);
        }
        return out;
    }

    // The object a member is taken from; Nil stops the script as the host would.
    Val object_of(const Expr &member) {
        Val base = eval(*member.base);
        if (base.control.empty() && base.v.type() != host::Type::Object)
            fail("NilObjectException: ." + member.text + " of " +
                 (base.v.is_nil() ? "Nil" : "a value that is no object"));
        return base;
    }

    Val member(const Expr &e) {
        Val base = object_of(e);
        // operator[] creates the entry when it is missing, so a control property that was not set
        // before reads as Nil instead of failing.
        if (!base.control.empty()) return {in.controls_[base.control][e.text], ""};
        std::vector<host::Value> args = values(e.args);
        if (h.class_name(base.v) == "MemoryBlock") {
            if (e.text == "Byte" && args.size() == 1)
                return {host::Value::integer(*byte_at(base.v, args[0].as_integer())), ""};
            if (e.text == "Size" && args.empty()) {
                int32_t size = 0;
                memory(base.v, &size);
                return {host::Value::integer(size), ""};
            }
            fail("MemoryBlock." + e.text + " is not known here");
        }
        // Without parentheses a property of that name wins; otherwise the name is called as a
        // method, so a method without arguments may be written either way.
        if (!e.parens && has_property(base.v, e.text)) return {h.get(base.v, e.text), ""};
        return {h.call(base.v, e.text, args), ""};
    }

    Val name(const Expr &e) {
        std::vector<host::Value> args = values(e.args);
        // The argument count is checked when a built-in asks for its argument, so the check runs
        // only for the names that use it.
        auto one = [&]() -> const host::Value & {
            if (args.size() != 1) fail(e.text + " takes one argument");
            return args[0];
        };
        if (e.text == "Str")
            return {h.new_string(std::to_string(integer({one(), ""}, "Str's argument"))), ""};
        if (e.text == "Hex") {
            // A 32-bit value has at most eight hex digits, so the buffer is ample. The cast prints
            // negative numbers as two's complement: -1 gives FFFFFFFF.
            char digits[16];
            snprintf(digits, sizeof digits, "%X",
                     static_cast<unsigned>(integer({one(), ""}, "Hex's argument")));
            return {h.new_string(digits), ""};
        }
        if (e.text == "GetFolderItem") return {h.new_folder_item(in.folder_ + "/" + text({one(), ""})), ""};
        // Variables are tried before controls of the same name, and both after the built-ins
        // above, so a variable called Str cannot be read back. A name with parentheses skips this
        // lookup and must be one of the functions below.
        if (!e.parens) {
            auto v = in.variables_.find(e.text);
            if (v != in.variables_.end()) return {v->second, ""};
            if (in.controls_.count(e.text)) return {host::Value(), e.text};
        }
        if (e.text == "GifStringToGifKTZ" || e.text == "GifStringToPictureKTZ" ||
            e.text == "GifToAnimationKTZ")
            return {h.call_global(e.text, args), ""};
        fail("unknown name " + e.text);
    }

    bool equal(const Val &a, const Val &b) {
        // Nil is tested before the types, so an object can be compared with Nil. Two values of
        // different types, neither of them Nil, stop the script.
        if (a.v.is_nil() || b.v.is_nil()) return a.v.is_nil() && b.v.is_nil();
        if (a.v.type() != b.v.type()) fail("values of two kinds compared");
        switch (a.v.type()) {
            case host::Type::Integer: return a.v.as_integer() == b.v.as_integer();
            case host::Type::Boolean: return a.v.as_boolean() == b.v.as_boolean();
            case host::Type::Color: return a.v.as_color() == b.v.as_color();
            case host::Type::String: return text(a) == text(b);
            default: return a.v.same(b.v);
        }
    }

    Val eval(const Expr &e) {
        switch (e.kind) {
            // Literals are held in 64 bits and cut to 32 here, so &hFFFFFFFF becomes -1.
            case Expr::Number: return {host::Value::integer(static_cast<int32_t>(e.number)), ""};
            case Expr::Color: return {host::Value::color(static_cast<uint32_t>(e.number)), ""};
            case Expr::String: return {h.new_string(e.text), ""};
            case Expr::Nil: return {};
            case Expr::Boolean: return {host::Value::boolean(e.number != 0), ""};
            case Expr::Name: return name(e);
            case Expr::Member: return member(e);
            case Expr::New: {
                std::vector<host::Value> args = values(e.args);
                if (e.text == "MemoryBlock") {
                    if (args.size() != 1) fail("New MemoryBlock takes its size");
                    return {h.new_memory_block(std::string(static_cast<size_t>(args[0].as_integer()), '\0')),
                            ""};
                }
                if (!args.empty()) fail("New " + e.text + " takes no arguments");
                return {h.new_object(e.text), ""};
            }
            case Expr::Not: return {host::Value::boolean(!boolean(eval(*e.left))), ""};
            case Expr::Negate: return {host::Value::integer(-integer(eval(*e.left), "-'s operand")), ""};
            case Expr::Binary: break;
        }
        const std::string &o = e.text;
        // And and Or are handled before both sides are evaluated below. The right side is skipped
        // when the left decides, so x <> Nil And x.Count > 0 does not touch a Nil x.
        if (o == "And") return {host::Value::boolean(boolean(eval(*e.left)) && boolean(eval(*e.right))), ""};
        if (o == "Or") return {host::Value::boolean(boolean(eval(*e.left)) || boolean(eval(*e.right))), ""};
        Val a = eval(*e.left), b = eval(*e.right);
        if (o == "=") return {host::Value::boolean(equal(a, b)), ""};
        if (o == "<>") return {host::Value::boolean(!equal(a, b)), ""};
        // One String operand is enough to make + a concatenation, but the other must then be a
        // String or Nil: "n" + 1 fails and needs Str(1).
        if (o == "+" && (a.v.type() == host::Type::String || b.v.type() == host::Type::String))
            return {h.new_string(text(a) + text(b)), ""};
        int32_t x = integer(a, "an operand"), y = integer(b, "an operand");
        if (o == "<") return {host::Value::boolean(x < y), ""};
        if (o == ">") return {host::Value::boolean(x > y), ""};
        if (o == "<=") return {host::Value::boolean(x <= y), ""};
        if (o == ">=") return {host::Value::boolean(x >= y), ""};
        if (o == "+") return {host::Value::integer(x + y), ""};
        if (o == "-") return {host::Value::integer(x - y), ""};
        if (o == "*") return {host::Value::integer(x * y), ""};
        // Guards both the division and the remainder below. These truncate toward zero, so -7 / 2
        // is -3 and -7 Mod 2 is -1.
        if (y == 0) fail("division by zero");
        if (o == "/") return {host::Value::integer(x / y), ""};
        // Mod is the one operator left, as the parser makes no others.
        return {host::Value::integer(x % y), ""};
    }

    void assign(const Expr &target, const Val &value) {
        if (target.kind == Expr::Name && !target.parens) {
            if (!value.control.empty()) fail("a control assigned to a variable");
            // Creates the variable if it is new, so a Dim is not required first.
            in.variables_[target.text] = value.v;
            return;
        }
        if (target.kind != Expr::Member) fail("nothing to assign to");
        Val base = object_of(target);
        if (!base.control.empty()) {
            in.controls_[base.control][target.text] = value.v;
            return;
        }
        std::vector<host::Value> args = values(target.args);
        // A MemoryBlock's bytes are written directly, and the cast keeps the low 8 bits: 300 is
        // stored as 44.
        if (h.class_name(base.v) == "MemoryBlock" && target.text == "Byte" && args.size() == 1) {
            *byte_at(base.v, args[0].as_integer()) = static_cast<uint8_t>(integer(value, "a byte"));
        } else if (target.parens) {
            h.assign(base.v, target.text, args, value.v);
        } else {
            h.set(base.v, target.text, value.v);
        }
    }

    void call(const Expr &target) {
        // Subs come first, so a script's own Sub named Print takes the place of the built-in.
        if (target.kind == Expr::Name && in.subs_.count(target.text)) {
            if (!target.args.empty()) fail("a Sub takes no arguments here");
            run_sub(target.text);
            return;
        }
        if (target.kind == Expr::Name && (target.text == "MsgBox" || target.text == "Print")) {
            std::vector<host::Value> args = values(target.args);
            if (args.size() != 1) fail(target.text + " takes one argument");
            (target.text == "MsgBox" ? in.messages_ : in.printed_).push_back(text({args[0], ""}));
            return;
        }
        if (target.kind == Expr::Member) {
            Val base = object_of(target);
            if (!base.control.empty()) fail("a method of a control");
            // As a statement, a member is called as a method without the property lookup that
            // reading it would do.
            h.call(base.v, target.text, values(target.args));
            return;
        }
        // Any other expression is evaluated for its effects and the result is dropped.
        eval(target);
    }

    // A Sub's body, parsed when it is called; Return leaves the Sub.
    void run_sub(const std::string &name) {
        // Running the body moves line into the Sub. Restoring it makes a later failure in the
        // caller's statement name the caller's line.
        const int caller = line;
        Block body = parse(in.subs_.at(name).first, in.subs_.at(name).second);
        try {
            run(body);
        } catch (const ReturnNow &) {
        } catch (const ExitFor &) {
            // An Exit that leaves the Sub's own loops is an error here, so it cannot end a For in
            // the caller.
            fail("Exit outside a For");
        }
        line = caller;
    }

    void run(const Block &block) {
        for (const Stmt &s : block) {
            line = s.line;
            switch (s.kind) {
                // Variables belong to the Interpreter and have no scope: a Dim inside a Sub or
                // loop sets the same variable the rest of the script sees, and resets it each time
                // it is run.
                case Stmt::Dim: in.variables_[s.name] = s.value ? eval(*s.value).v : host::Value(); break;
                case Stmt::Assign: assign(*s.target, eval(*s.value)); break;
                case Stmt::Call: call(*s.target); break;
                case Stmt::Exit: throw ExitFor();
                case Stmt::Return: throw ReturnNow();
                case Stmt::For: {
                    // Both bounds are evaluated once, before the first pass. A start above the end
                    // skips the body.
                    int32_t from = integer(eval(*s.from), "the For's start");
                    int32_t to = integer(eval(*s.to), "the For's end");
                    try {
                        for (int32_t i = from; i <= to; i++) {
                            // Written from the C++ counter on each pass, so a script that assigns
                            // to the loop variable does not change the number of passes.
                            in.variables_[s.name] = host::Value::integer(i);
                            run(s.body);
                        }
                    } catch (const ExitFor &) {
                    }
                    break;
                }
                case Stmt::If: {
                    bool taken = false;
                    for (const auto &branch : s.branches) {
                        line = s.line;
                        if (boolean(eval(*branch.first))) {
                            run(branch.second);
                            taken = true;
                            break;
                        }
                    }
                    // otherwise is empty when the If has no Else, so running it does nothing.
                    if (!taken) run(s.otherwise);
                    break;
                }
            }
        }
    }
};

Interpreter::Interpreter(host::Host &host, const std::string &folder) : host_(host), folder_(folder) {}

void Interpreter::bind(const std::string &name, const host::Value &value) { variables_[name] = value; }
// The bare operator[] has an effect: it creates an empty property map, and that entry is what
// makes the name known as a control.
void Interpreter::add_control(const std::string &name) { controls_[name]; }

// An unknown name gives Nil, the same as a variable that holds Nil.
host::Value Interpreter::variable(const std::string &name) const {
    auto v = variables_.find(name);
    return v == variables_.end() ? host::Value() : v->second;
}

host::Value Interpreter::control_property(const std::string &control, const std::string &property) const {
    auto c = controls_.find(control);
    if (c == controls_.end()) return host::Value();
    auto p = c->second.find(property);
    return p == c->second.end() ? host::Value() : p->second;
}

namespace {

// Splits off every "Sub Name() ... End Sub" into `subs` (its body's text and the number of the
// line before it) and gives the rest.
std::string take_subs(const std::string &source, std::map<std::string, std::pair<std::string, int>> *subs) {
    std::istringstream in(source);
    std::string text, rest, *body = nullptr;
    for (int number = 1; std::getline(in, text); number++) {
        // The End token counts too, so a size above 2 means at least two real tokens, and indexing
        // [0] and [1] is in bounds.
        std::vector<Token> tokens = tokenize(text);
        const bool sub =
            tokens.size() > 2 && tokens[0].kind == Token::Name && same_word(tokens[0].text, "Sub");
        const bool end =
            tokens.size() > 2 && same_word(tokens[0].text, "End") && same_word(tokens[1].text, "Sub");
        if (sub && !body) {
            // The pointer kept in body stays valid because a std::map does not move its entries. A
            // Sub with a name already stored, in this run or an earlier one, replaces the old
            // text.
            auto &entry = (*subs)[tokens[1].text];
            entry = {std::string(), number};
            body = &entry.first;
            rest += "\n";
        } else if (end && body) {
            body = nullptr;
            rest += "\n";
        } else if (body) {
            *body += text + "\n";
            rest += "\n";
        } else {
            rest += text + "\n";
        }
    }
    if (body) throw Failure("the script ends before End Sub");
    return rest;
}

}  // namespace

Block parse(const std::string &source, int first_line) {
    Lines lines;
    std::istringstream in(source);
    std::string text;
    for (int number = first_line + 1; std::getline(in, text); number++) {
        try {
            std::vector<Token> tokens = tokenize(text);
            // A blank or comment line has just the End token and is dropped. The surviving lines
            // carry their own numbers, so messages still name the right one.
            if (tokens.size() > 1) lines.lines.push_back({number, tokens});
        } catch (const Failure &f) {
            throw Failure("line " + std::to_string(number) + ": " + f.what());
        }
    }
    return lines.block({});
}

bool Interpreter::run(const std::string &source) {
    error_.clear();
    try {
        // The Subs are stored before the rest is parsed, so a statement can call a Sub that is
        // defined further down.
        Block program = parse(take_subs(source, &subs_), 0);
        Machine machine{*this, host_};
        try {
            machine.run(program);
        } catch (const ReturnNow &) {
        } catch (const ExitFor &) {
            throw Failure("Exit outside a For");
        }
    } catch (const Failure &f) {
        error_ = f.what();
        return false;
    }
    return true;
}

// Calls a stored Sub from outside a script, for instance after controls or variables have been set
// up. The name must match in case, and an unknown one gives false with a message in error_.
bool Interpreter::run_sub(const std::string &name) {
    error_.clear();
    try {
        if (!subs_.count(name)) throw Failure("no Sub " + name);
        Machine machine{*this, host_};
        machine.run_sub(name);
    } catch (const Failure &f) {
        error_ = f.what();
        return false;
    }
    return true;
}

}  // namespace basic
