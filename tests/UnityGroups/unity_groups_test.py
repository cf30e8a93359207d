#!/usr/bin/env python3
"""cmake/unity-groups.py over pairs of small files: which share a batch.

    unity_groups_test.py SCRIPT
"""
import os
import re
import subprocess
import sys
import tempfile

HEADER = '#include "Shared.h"\n'

# name, first file, second file, whether they may share a batch
CASES = [
    ("own helpers of other names", "namespace {\nint one(int a) { return a; }\n}\n",
     "namespace {\nint two(long a) { return a; }\n}\n", True),
    ("one helper name with two signatures",
     "namespace N {\nnamespace {\nunsigned typeOf(unsigned long c) { return c; }\n}\n}\n",
     "namespace N {\nnamespace {\nint typeOf(unsigned c) { return c; }\n}\nint f() { return typeOf(1u); }\n}\n", False),
    ("a helper whose name the other calls from a header",
     "namespace {\nint shared(long a) { return a; }\n}\n", HEADER + "int g() { return shared(1); }\n", False),
    ("a helper whose name a header of the other uses",
     "namespace {\nint inHeader(long a) { return a; }\n}\n", HEADER, False),
    ("a static function of the same name", "static int same() { return 1; }\n",
     "static int same() { return 2; }\n", False),
    ("a constant of the same name", "namespace {\nconstexpr int kLimit = 1;\n}\n",
     "namespace {\nconstexpr int kLimit = 2;\n}\n", False),
    ("an enumerator the other names", "namespace {\nenum { kFirst, kSecond };\n}\n",
     "int h() { return kSecond; }\n", False),
    ("trace constants renamed per file", 'namespace {\nconstexpr const char* kClassName = "A";\n}\n',
     'namespace {\nconstexpr const char* kClassName = "B";\n}\n', True),
    ("a using-directive before a file without it", "namespace A {}\nusing namespace A;\nint i;\n",
     "int j;\n", False),
    ("a using-directive before a file that opens with it", "namespace A {}\nusing namespace A;\nint i;\n",
     "namespace A {}\nusing namespace A;\nint j;\n", True),
    ("a using-directive the second file takes only later", "namespace A {}\nusing namespace A;\nint i;\n",
     "int j;\nusing namespace A;\n", False),
    ("a using-declaration of a name the other uses", "namespace A { int f(); }\nusing A::f;\n",
     "int k() { return f(); }\n", False),
    ("one namespace alias", "namespace fs = std::filesystem;\n", "namespace fs = std::filesystem;\n", True),
    ("a macro before an include", "#define WANTED 1\n" + HEADER, "int l;\n", False),
]


def groups(script, folder, files):
    out = os.path.join(folder, "groups.cmake")
    subprocess.run([sys.executable, script, out, "8", "kClassName", folder, folder, ";".join(files)], check=True)
    text = open(out).read()
    found = []
    for block in text.split("set_source_files_properties(")[1:]:
        found.append(re.findall(r'"([^"]+\.cpp)"', block))
    return found


def main():
    script = sys.argv[1]
    failed = 0
    for name, first, second, together in CASES:
        with tempfile.TemporaryDirectory() as folder:
            with open(os.path.join(folder, "Shared.h"), "w") as f:
                f.write("int shared(int);\ninline int inHeader(int a) { return a; }\n")
            files = []
            for n, text in enumerate((first, second)):
                files.append(os.path.join(folder, "f%d.cpp" % n))
                with open(files[-1], "w") as f:
                    f.write(text)
            shared = any(set(files) <= set(g) for g in groups(script, folder, files))
            if shared != together:
                print("FAILED: %s: %s" % (name, "together" if shared else "apart"))
                failed += 1
    print("%d of %d cases as expected" % (len(CASES) - failed, len(CASES)))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
