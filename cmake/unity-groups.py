#!/usr/bin/env python3
"""Groups a target's sources into unity batches that cannot change meaning.

    unity-groups.py OUTPUT BATCH_SIZE RENAMED ROOTS INCLUDE_DIRS SOURCES

RENAMED, ROOTS (the folders holding headers), INCLUDE_DIRS and SOURCES are
;-separated lists. Writes OUTPUT, a CMake file setting UNITY_GROUP on the
sources that share a batch, in the order of SOURCES. Two files
share a batch only when no name one of them keeps to itself (an anonymous
namespace's or a static declaration, a macro) is a word of the other or of
the headers the other includes, where aliases and using-declarations count
as names and a using-directive needs the same at the top of the files after
it. A file that defines or undefines a macro or sets a pragma is the last of
its batch, alone when the macro comes before an include.
Names in RENAMED are renamed per file in a batch and do not count.
"""
import os
import re
import sys

WORD = re.compile(r"[A-Za-z_]\w*")
TOKEN = re.compile(r"[A-Za-z_]\w*|::|->|[{}()\[\];=,<>*&~:]|\S")
INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]+)"', re.M)
KEYWORDS = {
    "const", "constexpr", "static", "inline", "unsigned", "signed", "int", "char", "long", "short", "bool",
    "void", "double", "float", "auto", "struct", "class", "enum", "union", "typename", "template", "volatile",
    "thread_local", "extern", "std", "noexcept", "override", "final", "operator", "using", "typedef",
    "namespace", "return", "decltype", "mutable", "constinit", "consteval", "explicit", "virtual", "friend",
}


def strip(text):
    """The text without comments and literals, line ends kept."""
    out = []
    i, n = 0, len(text)
    while i < n:
        c = text[i]
        if text.startswith("//", i):
            j = text.find("\n", i)
            i = n if j < 0 else j
        elif text.startswith("/*", i):
            j = text.find("*/", i + 2)
            j = n if j < 0 else j + 2
            out.append("\n" * text.count("\n", i, j))
            i = j
        elif c == "R" and text.startswith('R"', i) and (i == 0 or not (text[i - 1].isalnum() or text[i - 1] == "_")):
            open_ = text.find("(", i + 2)
            delim = text[i + 2:open_]
            j = text.find(")" + delim + '"', open_)
            j = n if j < 0 else j + len(delim) + 2
            out.append('""' + "\n" * text.count("\n", i, j))
            i = j
        elif c in "\"'":
            if c == "'" and i > 0 and text[i - 1].isalnum():
                out.append(" ")  # a digit separator
                i += 1
                continue
            j = i + 1
            while j < n and text[j] != c and text[j] != "\n":
                j += 2 if text[j] == "\\" else 1
            out.append('""')
            i = j + 1
        else:
            out.append(c)
            i += 1
    return "".join(out)


def split_preprocessor(code):
    """The code without its directives, and the directives' lines."""
    lines = code.split("\n")
    body, directives = [], []
    i = 0
    while i < len(lines):
        line = lines[i]
        if line.lstrip().startswith("#"):
            directive = line
            while directive.endswith("\\") and i + 1 < len(lines):
                i += 1
                directive = directive[:-1] + " " + lines[i]
                body.append("")
            directives.append(directive.strip())
            body.append("")
        else:
            body.append(line)
        i += 1
    return "\n".join(body), directives


class Scan:
    def __init__(self):
        self.functions = set()  # functions and macros the file keeps to itself
        self.others = set()  # its own types, variables and enumerators
        self.aliases = {}  # its namespace and type aliases and using-declarations: name -> what
        self.directives = set()  # the namespaces of its using-directives
        self.leading = set()  # those before its first declaration
        self.leaks = False  # a macro
        self.alone = False
        self.words = set()  # its own
        self.heard = set()  # of the headers it includes
        self.includes = []


def normal(name):
    """A qualified name as the tree writes it from inside Tovra."""
    name = name[2:] if name.startswith("::") else name
    return name[len("Tovra::"):] if name.startswith("Tovra::") else name


def declared(statement):
    """The functions and the other names a namespace-scope statement (with
    its "{" or ";") declares, and the alias it makes; None for a
    using-directive or -declaration."""
    functions, names = set(), set()
    if statement[0] == "namespace" and "=" in statement:
        return functions, names, (statement[1], "".join(statement[3:-1]))
    if statement[0] == "using":
        if len(statement) > 2 and statement[2] == "=":
            return functions, names, (statement[1], "".join(statement[3:-1]))
        if statement[1:2] == ["namespace"]:
            return None, None, normal("".join(statement[2:-1]))
        # a using-declaration: an alias of the name it brings
        return functions, names, (statement[-2], normal("".join(statement[1:-1])))
    if statement[0] == "template" and statement[1:2] == ["<"]:
        depth, k = 0, 1
        for k in range(1, len(statement)):
            depth += {"<": 1, ">": -1}.get(statement[k], 0)
            if depth == 0:
                break
        statement = statement[k + 1:]
        if not statement:
            return functions, names, None
    words = [t for t in statement if WORD.fullmatch(t) and t not in KEYWORDS]
    if statement[0] == "typedef":
        return functions, set(words[-1:]), None
    if re.fullmatch(r"[A-Z][A-Z0-9_]*", statement[0]) and statement[1:2] == ["("]:
        return functions, names, None  # a macro's invocation (TEST_F)
    if "operator" in statement:
        k = statement.index("operator")
        functions.add("operator" + "".join(statement[k + 1:k + 3]))
        return functions, names, None
    for k, t in enumerate(statement):
        if t in ("struct", "class", "union", "enum"):
            rest = [w for w in statement[k + 1:k + 3] if w not in ("class", "struct")]
            if rest and WORD.fullmatch(rest[0]):
                names.add(rest[0])
            if "(" not in statement and "=" not in statement:
                return functions, names, None
            break
    depth = 0
    last = None
    skipping = False  # in an initialiser, to the next declarator
    for t in statement:
        if t in ("(", "[", "<"):
            if depth == 0 and not skipping and last and t != "<":
                # a function, or a variable with its constructor's arguments
                (functions if t == "(" else names).add(last)
                if t == "(":
                    break
            depth += 1
        elif t in (")", "]", ">"):
            depth = max(0, depth - 1)
        elif depth == 0 and t in ("=", "{", ";", ","):
            if last and not skipping:
                names.add(last)
            if t == "{":
                break
            skipping = t == "="
        if WORD.fullmatch(t) and t not in KEYWORDS:
            last = t
    return functions, names, None


def scan_file(path):
    with open(path, encoding="utf-8", errors="replace") as f:
        text = f.read()
    s = Scan()
    code, directives = split_preprocessor(strip(text))
    s.includes = INCLUDE.findall(text)
    seen_define = False
    for d in directives:
        m = re.match(r"#\s*(define|undef)\s+([A-Za-z_]\w*)", d)
        if m:
            s.functions.add(m.group(2))
            s.leaks = True
            seen_define = True
        elif re.match(r"#\s*pragma\b", d) and not re.match(r"#\s*pragma\s+once\b", d):
            s.leaks = True  # a pragma may hold for the files after it
        elif re.match(r"#\s*include", d) and seen_define:
            s.alone = True
        s.words.update(WORD.findall(d))
    tokens = TOKEN.findall(code)
    s.words.update(t for t in tokens if WORD.fullmatch(t))
    # Scopes: "ns" (a named namespace or extern block), "anon", "block".
    scopes = []
    statement = []
    pending = None  # what the next "{" opens
    enum_body = False
    begun = False  # a declaration other than a using or an alias seen
    i = 0
    while i < len(tokens):
        t = tokens[i]
        at_namespace_scope = all(k != "block" for k in scopes)
        in_anon = "anon" in scopes
        if t == "{":
            if pending in ("ns", "anon"):
                scopes.append(pending)
                statement = []
            else:
                if at_namespace_scope and statement:
                    begun = True
                    functions, names, alias = declared(statement + ["{"])
                    if functions is not None and (in_anon or statement[0] == "static"):
                        s.functions.update(functions)
                        s.others.update(names)
                    if in_anon and statement[:1] == ["enum"] and statement[1:2] not in (["class"], ["struct"]):
                        enum_body = True
                scopes.append("block")
                statement = [] if at_namespace_scope else statement
            pending = None
        elif t == "}":
            if scopes:
                kind = scopes.pop()
                if kind == "block" and all(k != "block" for k in scopes):
                    # After a class body or an initialiser a declaration goes on.
                    statement = statement if statement[-1:] == ["="] else []
                    enum_body = False
        elif at_namespace_scope:
            if t == "namespace" and not statement:
                j = i + 1
                while j < len(tokens) and (WORD.fullmatch(tokens[j]) or tokens[j] == "::"):
                    j += 1
                if j < len(tokens) and tokens[j] == "{":
                    pending = "anon" if j == i + 1 else "ns"
                    i = j
                    continue
                statement.append(t)
            elif t == "extern" and not statement and i + 2 < len(tokens) and tokens[i + 1] == '""' \
                    and tokens[i + 2] == "{":
                pending = "ns"
                i += 2
                continue
            elif t == ";":
                if statement:
                    functions, names, alias = declared(statement + [";"])
                    if functions is None:
                        s.directives.add(alias)
                        if not begun:
                            s.leading.add(alias)
                    elif alias:
                        s.aliases[alias[0]] = alias[1]
                    else:
                        begun = True
                        if in_anon or statement[0] == "static":
                            s.functions.update(functions)
                            s.others.update(names)
                statement = []
            else:
                statement.append(t)
        elif enum_body and len(scopes) and scopes[-1] == "block" and WORD.fullmatch(t):
            if i + 1 < len(tokens) and tokens[i + 1] in ("=", ",", "}") and (i == 0 or tokens[i - 1] in ("{", ",")):
                s.others.add(t)
        i += 1
    return s


def read_words(path, cache):
    if path not in cache:
        with open(path, encoding="utf-8", errors="replace") as f:
            text = f.read()
        cache[path] = (set(WORD.findall(strip(text))), INCLUDE.findall(text))
    return cache[path]


def resolve(name, base, dirs, index):
    """Every header an include may name: the first found in its folder or
    the include folders, else each header of the tree ending in the name."""
    for folder in [base] + dirs:
        candidate = os.path.normpath(os.path.join(folder, name))
        if os.path.isfile(candidate):
            return [candidate]
    tail = "/" + name.lstrip("./")
    return [h for h in index if h.endswith(tail)]


def header_words(path, dirs, index, cache):
    """The words of the project headers path includes, transitively."""
    words = set()
    seen = set()
    todo = [path]
    while todo:
        current = todo.pop()
        own, includes = read_words(current, cache)
        if current != path:
            words |= own
        for name in includes:
            for header in resolve(name, os.path.dirname(current), dirs, index):
                if header not in seen:
                    seen.add(header)
                    todo.append(header)
    return words


def main():
    output, batch, renamed, roots, dirs, sources = sys.argv[1:7]
    roots = list(filter(None, roots.split(";")))
    batch = int(batch)
    renamed = set(filter(None, renamed.split(";")))
    dirs = list(filter(None, dirs.split(";")))
    sources = [s for s in sources.split(";") if s.endswith((".cpp", ".cc", ".cxx"))]
    index = []
    for root in roots:
        for folder, _, files in os.walk(root):
            index.extend(os.path.join(folder, f) for f in files if f.endswith((".h", ".hpp", ".inc")))
    cache = {}
    scans = {}
    for src in sources:
        s = scan_file(src)
        # A test's PrintTo takes a type of its own file, and is found by it.
        s.functions -= renamed | {"PrintTo"}
        s.others -= renamed
        s.heard = header_words(src, dirs, index, cache)
        scans[src] = s

    def meets(x, y):
        """Whether a name x keeps to itself is a word of y or of the headers
        y includes."""
        if (x.functions | x.others) & (y.words | y.heard):
            return True
        for name, target in x.aliases.items():
            if name in y.aliases:
                if y.aliases[name] != target:
                    return True
            elif name in y.functions | y.others | y.words:
                return True
            elif name in y.heard and target != "std::filesystem":
                # fs, as the test headers name it too
                return True
        return False

    def fits(earlier, later):
        # A using-directive reaches the files after it: they must open with it.
        if earlier.directives - later.leading:
            return False
        return not meets(earlier, later) and not meets(later, earlier)

    groups = []  # [members, closed]
    for src in sources:
        s = scans[src]
        if s.alone:
            continue
        for group in groups:
            members, closed = group
            if closed or len(members) >= batch:
                continue
            if all(fits(scans[m], s) for m in members):
                members.append(src)
                group[1] = s.leaks
                break
        else:
            groups.append([[src], s.leaks])
    with open(output + ".tmp", "w") as out:
        out.write("# Written by cmake/unity-groups.py.\n")
        # An edit to any file read here makes the batches again.
        out.write("set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS\n")
        for read in sorted(set(sources) | set(cache)):
            out.write('  "%s"\n' % read)
        out.write(")\n")
        for n, (members, _) in enumerate(groups):
            if len(members) < 2:
                continue
            out.write("set_source_files_properties(\n")
            for m in members:
                out.write('  "%s"\n' % m)
            out.write('  PROPERTIES UNITY_GROUP "batch%d")\n' % n)
    os.replace(output + ".tmp", output)


if __name__ == "__main__":
    main()
