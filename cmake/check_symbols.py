#!/usr/bin/env python3
"""Checks a shared library's exported or imported names against a list file.

  check_symbols.py exports LIB LIST (--nm NM | --objdump OBJDUMP --cxxfilt CXXFILT)
      every name of LIST is exported by LIB; a line "!prefix" requires that none begins so
  check_symbols.py imports LIB LIST (--nm NM | --objdump OBJDUMP --cxxfilt CXXFILT)
      every name LIB imports from the engine's classes is in LIST
  check_symbols.py self-test
      the normal form checked against names as the demanglers write them

A list holds one demangled name per line, without ABI tags; blank lines and lines beginning
with # are ignored. Both sides are compared in one normal form: the standard types written as
in source (std::string, std::wstring, std::vector<T>, std::set<K>, std::map<K, V>), closing
brackets together; in import lists the 64-bit integer argument is std::int64_t.
"""

import argparse
import re
import subprocess
import sys

STRING = {"char": "std::string", "wchar_t": "std::wstring"}
ENGINE_CLASSES = re.compile(
    r"^(typeinfo for |vtable for )?(AnalyticsNode|AnalyticsObjectData|IAnalyticsObject|AnalyticsImpl"
    r"|AnalyticsContainer)(::| *$)")


def split_arguments(text, start):
    """The template arguments of text from start (just after '<') and the index after the '>'."""
    arguments, depth, begin = [], 0, start
    for i in range(start, len(text)):
        c = text[i]
        if c == "<":
            depth += 1
        elif c == ">" and depth > 0:
            depth -= 1
        elif c in ",>" and depth == 0:
            arguments.append(normal(text[begin:i].strip()))
            begin = i + 1
            if c == ">":
                return arguments, i + 1
    raise ValueError(f"no closing '>' in {text}")


def short_form(name, arguments):
    """A standard template written with its default arguments, as in source."""
    if name == "std::basic_string" and len(arguments) == 3 and arguments[0] in STRING \
            and arguments[1:] == [f"std::char_traits<{arguments[0]}>", f"std::allocator<{arguments[0]}>"]:
        return STRING[arguments[0]]
    if name == "std::vector" and arguments[1:] == [f"std::allocator<{arguments[0]}>"]:
        arguments = arguments[:1]
    elif name == "std::set" and arguments[1:] == [f"std::less<{arguments[0]}>", f"std::allocator<{arguments[0]}>"]:
        arguments = arguments[:1]
    elif name == "std::map" and len(arguments) == 4 and arguments[2:] == [
            f"std::less<{arguments[0]}>", f"std::allocator<std::pair<{arguments[0]} const, {arguments[1]}>>"]:
        arguments = arguments[:2]
    return f"{name}<{', '.join(arguments)}>"


def normal(text):
    """text in the normal form."""
    text = re.sub(r"\[abi:[^]]*\]", "", text).replace("std::__cxx11::", "std::")
    out, i = [], 0
    for match in re.finditer(r"[A-Za-z_][A-Za-z0-9_:]*<", text):
        if match.start() < i:
            continue
        name = match.group()[:-1]
        if name.endswith("operator"):
            continue
        arguments, end = split_arguments(text, match.end())
        out.append(text[i:match.start()] + short_form(name, arguments))
        i = end
    out.append(text[i:])
    return "".join(out).strip()


def library_names(library, tools, imports):
    """The names a library exports (or imports from Analytics.dll), demangled."""
    if tools.nm:
        listing = run([tools.nm, "-DC", "--undefined-only" if imports else "--defined-only", library])
        return [re.sub(r"^[0-9a-fA-F]* *[A-Za-z] ", "", line) for line in listing.splitlines()]
    listing = run([tools.objdump, "-p", library])
    if imports:
        table = re.search(r"DLL Name: Analytics\.dll\n[^\n]*\n((?:[^\n]+\n)*)", listing)
        mangled = [line.split()[-1] for line in (table.group(1) if table else "").splitlines() if line.strip()]
    else:
        start = listing.find("[Ordinal/Name Pointer] Table")
        if start == -1:
            sys.exit(f"check_symbols: {library} has no export name table")
        table = listing[start:].split("\n\n")[0]
        mangled = re.findall(r"\[ *[0-9]+\] ([^\n]+)", table)
    return run([tools.cxxfilt], "\n".join(mangled) + "\n").splitlines()


def run(command, given=None):
    result = subprocess.run(command, input=given, capture_output=True, text=True)
    if result.returncode != 0:
        sys.exit(f"check_symbols: {' '.join(command)} failed: {result.stderr}")
    return result.stdout


def list_entries(path):
    with open(path, encoding="utf-8") as lines:
        return [line.strip() for line in lines if line.strip() and not line.strip().startswith("#")]


def check_exports(library, path, tools):
    entries = list_entries(path)
    if not entries:
        sys.exit(f"check_symbols: {path} names nothing to check")
    names = {normal(name) for name in library_names(library, tools, imports=False)}
    failures = []
    for entry in entries:
        if entry.startswith("!"):
            prefix = normal(entry[1:])
            failures += [f"  exported but must not be: {name}" for name in sorted(names) if name.startswith(prefix)]
        elif normal(entry) not in names:
            failures.append(f"  missing: {entry}")
    report(failures, f"{library} against {path}", f"{len(entries)} entries of {path} hold for {library}")


def int64_argument(name):
    return re.sub(r"\((long|long long|__int64)\)", "(std::int64_t)", name)


def check_imports(library, path, tools):
    allowed = {int64_argument(normal(entry)) for entry in list_entries(path)}
    imported = [int64_argument(normal(name)) for name in library_names(library, tools, imports=True)]
    engine = [name for name in imported if ENGINE_CLASSES.match(name)]
    if not engine:
        sys.exit(f"check_symbols: no import of the engine found in {library}")
    failures = [f"  {name}" for name in engine if name not in allowed]
    report(failures, f"{library} imports from the engine what {path} does not allow",
           f"{len(engine)} imports of the engine, all allowed")


def self_test():
    s = "std::__cxx11::basic_string<char, std::char_traits<char>, std::allocator<char> >"
    w = "std::__cxx11::basic_string<wchar_t, std::char_traits<wchar_t>, std::allocator<wchar_t> >"
    v = f"std::vector<{s}, std::allocator<{s} > >"
    cases = [
        ("plain string", f"f({s} const&)", "f(std::string const&)"),
        ("wide string", f"f({w} const&)", "f(std::wstring const&)"),
        ("abi tag", "VekAnalytics::AnalyticsConfig::GetConfig[abi:cxx11](int) const",
         "VekAnalytics::AnalyticsConfig::GetConfig(int) const"),
        ("not a string", "f(std::string_view, std::stringstream&)", "f(std::string_view, std::stringstream&)"),
        ("vector of strings", f"f({v} const&)", "f(std::vector<std::string> const&)"),
        ("map of strings", f"f(std::map<{s}, {s}, std::less<{s} >, std::allocator<std::pair<{s} const, {s} > > > const&)",
         "f(std::map<std::string, std::string> const&)"),
        ("set of ints", "f(std::set<int, std::less<int>, std::allocator<int> >)", "f(std::set<int>)"),
        ("vector of vectors",
         "f(std::vector<std::vector<int, std::allocator<int> >, std::allocator<std::vector<int, std::allocator<int> > > >&)",
         "f(std::vector<std::vector<int>>&)"),
        ("allocator of its own", "f(std::vector<int, A<int> >)", "f(std::vector<int, A<int>>)"),
        ("string in another template", f"f(std::pair<int, {s} >)", "f(std::pair<int, std::string>)"),
        ("several arguments", f"f(std::vector<int, std::allocator<int> > const&, {s})",
         "f(std::vector<int> const&, std::string)"),
        ("operators", "X::operator<(X const&) const", "X::operator<(X const&) const"),
        ("source spelling", "f(std::vector<std::vector<int> >&)", "f(std::vector<std::vector<int>>&)"),
    ]
    failures = [f"  {name}: {given}\n    gives    {normal(given)}\n    expected {expected}"
                for name, given, expected in cases if normal(given) != expected]
    report(failures, "the normal form", f"{len(cases)} spellings hold")


def report(failures, what, passed):
    if failures:
        sys.exit(f"check_symbols: {what}:\n" + "\n".join(failures))
    print(f"check_symbols: {passed}")


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("mode", choices=["exports", "imports", "self-test"])
    parser.add_argument("library", nargs="?")
    parser.add_argument("list", nargs="?")
    parser.add_argument("--nm")
    parser.add_argument("--objdump")
    parser.add_argument("--cxxfilt")
    arguments = parser.parse_args()
    if arguments.mode == "self-test":
        return self_test()
    if not arguments.library or not arguments.list or not (arguments.nm or (arguments.objdump and arguments.cxxfilt)):
        parser.error("LIB, LIST and either --nm or --objdump with --cxxfilt are needed")
    check = check_exports if arguments.mode == "exports" else check_imports
    check(arguments.library, arguments.list, arguments)


if __name__ == "__main__":
    main()
