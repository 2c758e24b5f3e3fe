// The name a task is known by. A task is the base name of its executable;
// on a person's desktop many programs are scripts, and every program of one
// interpreter would share its name (and its stored priority), so there such a
// program is named by the script or main class it runs, from its command line.
#include "desktop.h"
#include "procfs.h"
#include "toolhelp.h"
#include "wstr.h"

#include <cctype>
#include <string>
#include <vector>

namespace platform {
namespace {

enum class Interpreter { None, Python, Shell, Java, Perl, Ruby, Node, Other };

// "python3.11" -> "python": the name without its version.
std::string WithoutVersion(std::string name) {
    while (!name.empty() && (std::isdigit(static_cast<unsigned char>(name.back())) ||
                             name.back() == '.' || name.back() == '-'))
        name.pop_back();
    return name;
}

Interpreter InterpreterOf(const std::string& exeName) {
    std::string base = WithoutVersion(exeName);
    if (base == "python" || base == "pypy")
        return Interpreter::Python;
    if (base == "sh" || base == "bash" || base == "dash" || base == "zsh" || base == "ksh" ||
        base == "mksh" || base == "fish" || base == "csh" || base == "tcsh")
        return Interpreter::Shell;
    if (base == "java")
        return Interpreter::Java;
    if (base == "perl")
        return Interpreter::Perl;
    if (base == "ruby")
        return Interpreter::Ruby;
    if (base == "node" || base == "nodejs")
        return Interpreter::Node;
    if (base == "lua" || base == "luajit" || base == "tclsh" || base == "wish" || base == "php" ||
        base == "gjs")
        return Interpreter::Other;
    return Interpreter::None;
}

std::string BaseName(const std::string& path) {
    size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Options that take the next argument as their value, per interpreter.
bool TakesValue(Interpreter kind, const std::string& option) {
    switch (kind) {
    case Interpreter::Python:
        return option == "-W" || option == "-X" || option == "-Q";
    case Interpreter::Shell:
        return option == "-o" || option == "+o" || option == "-O" || option == "+O";
    case Interpreter::Java:
        return option == "-cp" || option == "-classpath" || option == "--class-path" ||
               option == "-p" || option == "--module-path" || option == "--add-modules" ||
               option == "--add-opens" || option == "--add-exports";
    case Interpreter::Node:
        return option == "-r" || option == "--require" || option == "--import";
    default:
        return false;
    }
}

// Options after which the program is inline text, not a file: the
// interpreter's own name stands.
bool RunsInlineText(Interpreter kind, const std::string& option) {
    switch (kind) {
    case Interpreter::Python:
    case Interpreter::Shell:
        return option == "-c";
    case Interpreter::Perl:
    case Interpreter::Ruby:
        return option == "-e" || option == "-E";
    case Interpreter::Node:
        return option == "-e" || option == "--eval" || option == "-p" || option == "--print";
    default:
        return option == "-e";
    }
}

// The script, module or main class of an interpreter's command line; empty
// when it runs none (inline text, an interactive prompt).
std::string ProgramOf(Interpreter kind, const std::vector<std::string>& args) {
    for (size_t i = 1; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (a == "--")
            return i + 1 < args.size() ? BaseName(args[i + 1]) : std::string();
        if (a.empty() || (a[0] != '-' && !(kind == Interpreter::Shell && a[0] == '+'))) {
            if (kind == Interpreter::Java) {
                size_t dot = a.find_last_of('.');
                return dot == std::string::npos ? a : a.substr(dot + 1); // the class
            }
            return BaseName(a);
        }
        if (RunsInlineText(kind, a))
            return {};
        if (kind == Interpreter::Python && a == "-m")
            return i + 1 < args.size() ? args[i + 1] : std::string();
        if (kind == Interpreter::Java && a == "-jar")
            return i + 1 < args.size() ? BaseName(args[i + 1]) : std::string();
        if (kind == Interpreter::Java && (a == "-m" || a == "--module")) {
            if (i + 1 >= args.size())
                return {};
            const std::string& module = args[i + 1];
            size_t slash = module.find('/');
            std::string main = slash == std::string::npos ? module : module.substr(slash + 1);
            size_t dot = main.find_last_of('.');
            return dot == std::string::npos ? main : main.substr(dot + 1);
        }
        if (TakesValue(kind, a))
            ++i;
    }
    return {};
}

} // namespace

bool ProcessTaskName(DWORD processId, std::u16string* name) {
    std::u16string path;
    if (!ProcessImagePath(processId, &path))
        return false;
    size_t slash = path.rfind(u'\\');
    *name = slash == std::u16string::npos ? path : path.substr(slash + 1);
    if (name->empty())
        return false;
    if (!desktop::OnDesktop())
        return true;
    Interpreter kind = InterpreterOf(Utf8FromWide(*name));
    if (kind == Interpreter::None)
        return true;
    std::string commandLine;
    if (!ReadSmallFile("/proc/" + std::to_string(processId) + "/cmdline", &commandLine))
        return true;
    std::vector<std::string> args;
    for (size_t at = 0; at < commandLine.size();) {
        size_t end = commandLine.find('\0', at);
        if (end == std::string::npos)
            end = commandLine.size();
        args.push_back(commandLine.substr(at, end - at));
        at = end + 1;
    }
    std::string program = ProgramOf(kind, args);
    if (!program.empty())
        *name = WideFromUtf8(program);
    return true;
}

} // namespace platform
