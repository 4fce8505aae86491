// Declaration texts as the host reads them: "Name(p as Type, q as Type) as Result", "Name as
// Result", "Name(p as Type)", with any spaces between the parts. Type names are matched without
// regard to case.
#ifndef GIFKTZ_HOST_DECLARATION_H
#define GIFKTZ_HOST_DECLARATION_H

#include <string>
#include <vector>

namespace host {

// How a value of a type crosses the boundary: Integer as RBInteger, Boolean as RBBoolean, Color
// as RBColor, String as REALstring, every object type as REALobject.
enum class Kind { Integer, Boolean, Color, String, Object };

struct TypeRef {
    std::string text;       // as written
    bool resolved = false;  // kind and class_name are known
    Kind kind = Kind::Integer;
    std::string class_name;  // Object only: lower-case name of the class ("picture", "gifktz")
};

struct Parameter {
    std::string name;
    TypeRef type;
};

struct Declaration {
    std::string text;
    std::string name;
    std::vector<Parameter> params;
    bool has_result = false;
    TypeRef result;
};

// Parses `text`; false with a reason in `error` when it is not a declaration. Types are kept
// as written; built-in type names (integer, boolean, color, string, picture, folderitem,
// memoryblock, graphics) are resolved here, class names later against the registered classes.
bool parse_declaration(const std::string &text, Declaration *out, std::string *error);

// Resolves a built-in type name; false for any other name (possibly a class).
bool resolve_builtin_type(TypeRef *type);

const char *kind_name(Kind kind);

// Names (members, classes, types) are matched without regard to ASCII case.
std::string lower(const std::string &text);
bool same_name(const std::string &a, const std::string &b);

}  // namespace host

#endif
