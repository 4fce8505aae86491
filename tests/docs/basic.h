// A small interpreter for the BASIC of the documents' examples, so that they run as tests
// against the plug-in through the host layer. It knows what the examples use and nothing more:
// Sub Name() ... End Sub without parameters (called by name),
// Dim (with As, = and New), assignment to variables, properties and assignable methods, For ...
// To ... Next with Exit, If ... Then / ElseIf / Else / End If (and the one-line If), Call, calls
// with and without parentheses, Return, the operators And Or Not = <> < > <= >= + - * / Mod,
// numbers, &h and &c literals, strings, Nil, True and False, and the host functions Str, Hex,
// GetFolderItem, MsgBox and Print, and the plug-in's global functions. Members of the plug-in's classes go to
// the host layer; MemoryBlock's Byte and Size and a control's properties are served here.
//
// A member used on Nil stops the script as the host's NilObjectException would, and so does
// anything the interpreter does not know; run() then gives false and error() says where.
#ifndef GIFKTZ_TESTS_DOCS_BASIC_H
#define GIFKTZ_TESTS_DOCS_BASIC_H

#include <map>
#include <string>
#include <vector>

#include "host/host.h"

namespace basic {

class Interpreter {
public:
    // `folder` is where GetFolderItem("name") points.
    Interpreter(host::Host &host, const std::string &folder);

    void bind(const std::string &name, const host::Value &value);  // a variable the script finds set
    void add_control(const std::string &name);                     // a window control, e.g. Canvas1

    // Runs the script from its first line. False at the first failure, with error() set.
    // "Sub Name() ... End Sub" blocks are kept, not run: a script calls them by name, and so
    // does run_sub, as the host fires an event (a window's Open, a Timer's Action).
    bool run(const std::string &source);
    bool run_sub(const std::string &name);
    const std::string &error() const { return error_; }

    host::Value variable(const std::string &name) const;  // nil when not set
    host::Value control_property(const std::string &control, const std::string &property) const;
    const std::vector<std::string> &printed() const { return printed_; }    // Print, one line each
    const std::vector<std::string> &messages() const { return messages_; }  // MsgBox, one each

private:
    friend struct Machine;
    host::Host &host_;
    std::string folder_;
    std::map<std::string, host::Value> variables_;
    std::map<std::string, std::pair<std::string, int>> subs_;  // body text, line before it
    std::map<std::string, std::map<std::string, host::Value>> controls_;
    std::vector<std::string> printed_, messages_;
    std::string error_;
};

}  // namespace basic

#endif
