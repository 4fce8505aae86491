/*
 * Turns declaration texts into Declaration records and supplies the name comparison used for
 * members, classes and types. Parsing is a single pass with one token of lookahead: the lexer
 * hands out words and punctuation, and the parser checks their order and collects name, parameters
 * and result. Built-in type names are resolved as they are read; other type names stay unresolved
 * without an error, so a reader of a TypeRef must check resolved before trusting its kind. The
 * output is written only after the whole text has been accepted.
 */
#include "declaration.h"

#include <cctype>

namespace host {
namespace {

enum class Token { Ident, Open, Close, Comma, End };

// Splits the text on demand. It holds a reference, so the text must outlive it. ident is set by an
// Ident token and left alone by the others, so it must be copied before the next word is read.
struct Lexer {
    const std::string &text;
    size_t at = 0;
    std::string ident;

    bool next(Token *token, std::string *error) {
        while (at < text.size() && (text[at] == ' ' || text[at] == '\t')) at++;
        // The end is a token, not a failure, and asking again gives End again.
        if (at >= text.size()) {
            *token = Token::End;
            return true;
        }
        char c = text[at];
        if (c == '(') {
            at++;
            *token = Token::Open;
            return true;
        }
        if (c == ')') {
            at++;
            *token = Token::Close;
            return true;
        }
        if (c == ',') {
            at++;
            *token = Token::Comma;
            return true;
        }
        // The cast matters: the cctype calls are undefined for negative values other than EOF,
        // which a plain char above 127 can become.
        if (std::isalpha(static_cast<unsigned char>(c)) || c == '_') {
            size_t start = at;
            while (at < text.size() &&
                   (std::isalnum(static_cast<unsigned char>(text[at])) || text[at] == '_'))
                at++;
            ident = text.substr(start, at - start);
            *token = Token::Ident;
            return true;
        }
        *error = std::string("unexpected character '") + c + "' at " + std::to_string(at);
        return false;
    }
};

// "as" is reserved in any case, so it cannot name a member, a parameter or a type.
bool is_as(const std::string &word) { return same_name(word, "as"); }

// Names are ASCII: folded without the C library's locale-dependent call (two calls a character
// were most of a name's comparison, and a load of a small GIF compares three names).
char fold(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

}  // namespace

std::string lower(const std::string &text) {
    std::string out = text;
    for (char &c : out) c = fold(c);
    return out;
}

// Compared in place: member calls look names up on every call, and a lowered copy of each
// candidate cost more than the call of a small load itself.
bool same_name(const std::string &a, const std::string &b) {
    // Folding never changes the length, so names of different sizes cannot match.
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); i++)
        if (fold(a[i]) != fold(b[i])) return false;
    return true;
}

const char *kind_name(Kind kind) {
    switch (kind) {
        case Kind::Integer: return "Integer";
        case Kind::Boolean: return "Boolean";
        case Kind::Color: return "Color";
        case Kind::String: return "String";
        case Kind::Object: return "Object";
    }
    return "?";
}

// On success class_name holds the lower-case name for object types and is empty for the rest:
// "Picture" gives Kind::Object with "picture", "Color" gives Kind::Color with "". On failure the
// TypeRef is left untouched.
bool resolve_builtin_type(TypeRef *type) {
    const std::string name = lower(type->text);
    struct Builtin {
        const char *name;
        Kind kind;
    };
    static const Builtin builtins[] = {
        {"integer", Kind::Integer},    {"boolean", Kind::Boolean}, {"color", Kind::Color},
        {"string", Kind::String},      {"picture", Kind::Object},  {"folderitem", Kind::Object},
        {"memoryblock", Kind::Object}, {"graphics", Kind::Object},
    };
    for (const Builtin &b : builtins) {
        if (name == b.name) {
            type->resolved = true;
            type->kind = b.kind;
            type->class_name = b.kind == Kind::Object ? name : std::string();
            return true;
        }
    }
    return false;
}

bool parse_declaration(const std::string &text, Declaration *out, std::string *error) {
    std::string scratch;
    // Callers may pass null for error; the reasons then go to a local string, so the code below
    // can write without checking.
    if (!error) error = &scratch;
    Declaration d;
    d.text = text;
    Lexer lex{text, 0, std::string()};
    Token t;
    // why may be *error itself, as in fail(*error). That works because the new text is built in
    // full before it is assigned.
    auto fail = [&](const std::string &why) {
        *error = why + " in \"" + text + "\"";
        return false;
    };
    auto type_after_as = [&](TypeRef *type) {
        if (!lex.next(&t, error)) return false;
        if (t != Token::Ident || is_as(lex.ident)) return fail("a type name must follow 'as'");
        type->text = lex.ident;
        resolve_builtin_type(type);
        return true;
    };

    if (!lex.next(&t, error)) return fail(*error);
    if (t != Token::Ident || is_as(lex.ident)) return fail("the declaration must begin with the member name");
    d.name = lex.ident;
    if (!lex.next(&t, error)) return fail(*error);
    if (t == Token::Open) {
        if (!lex.next(&t, error)) return fail(*error);
        // Empty parentheses are accepted and mean no parameters.
        if (t != Token::Close) {
            for (;;) {
                if (t != Token::Ident || is_as(lex.ident)) return fail("a parameter name is missing");
                Parameter p;
                p.name = lex.ident;
                if (!lex.next(&t, error)) return fail(*error);
                if (t != Token::Ident || !is_as(lex.ident))
                    return fail("parameter '" + p.name + "' has no 'as Type'");
                if (!type_after_as(&p.type)) return false;
                d.params.push_back(p);
                if (!lex.next(&t, error)) return fail(*error);
                if (t == Token::Close) break;
                if (t != Token::Comma) return fail("',' or ')' expected after parameter '" + p.name + "'");
                // The token after a comma must be a name. In "A(b as Integer,)" it is the closing
                // parenthesis, which the top of the loop rejects.
                if (!lex.next(&t, error)) return fail(*error);
            }
        }
        if (!lex.next(&t, error)) return fail(*error);
    }
    // Reached with the next token already read, with or without parentheses. For "Width as
    // Integer", t is the "as" that was read while looking for a parenthesis.
    if (t == Token::Ident && is_as(lex.ident)) {
        d.has_result = true;
        if (!type_after_as(&d.result)) return false;
        if (!lex.next(&t, error)) return fail(*error);
    }
    if (t != Token::End) return fail("unexpected text after the declaration");
    *out = d;
    return true;
}

}  // namespace host
