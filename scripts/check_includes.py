#!/usr/bin/env python3
"""Each component includes only itself and the components its CMake call names.

Reads the component list of the top-level CMakeLists.txt and each component's
velqa_component(<target> DEPS ... PRIVATE_DEPS ... TEST_DEPS ...) call, plus any
target_link_libraries(<target> ...) beside it. A quoted include "<folder>/..." of
another component's folder is allowed in the library's sources when the library
names that component, and in tests/ when the library or the test binary does.
OpenGL's headers (<epoxy/...>, <GL/...>) are the GPU layer's and the shell's alone: the
scene, the toolkit and the screens draw through velqa-gpu. libcurl's and Boost's network headers
(<curl/...>, <boost/beast...>, <boost/asio...>) are the service client's: every request goes through
velqa-store-net's agents (the shell keeps libcurl's URL parser for its address check).
Prints each include that breaks this and exits 1; exits 0 when there are none.
Usage: check_includes.py [TREE] (the tree this script lies in by default).
"""
import os
import re
import sys

top = sys.argv[1] if len(sys.argv) > 1 else os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
gl_allowed = {"velqa-gpu", "velqa-shell-desktop"}
net_allowed = {"velqa-store-net", "velqa-shell-desktop"}


def read(path):
    with open(path, encoding="utf-8", errors="replace") as f:
        return f.read()


def without_comments(cmake):
    return re.sub(r"#[^\n]*", "", cmake)


def calls(cmake, name):
    for m in re.finditer(name + r"\s*\(([^)]*)\)", cmake):
        yield m.group(1).split()


listed = re.search(r"set\(VELQA_COMPONENTS(.*?)\)", without_comments(read(os.path.join(top, "CMakeLists.txt"))), re.S)
folders = listed.group(1).split()

components = {}  # include folder name -> (folder, target, library deps, test deps)
for folder in folders:
    cmake_path = os.path.join(top, folder, "CMakeLists.txt")
    if not os.path.exists(cmake_path):
        continue
    cmake = without_comments(read(cmake_path))
    for args in calls(cmake, "velqa_component"):
        target, deps, test_deps, section = args[0], set(), set(), None
        for a in args[1:]:
            if a in ("DEPS", "PRIVATE_DEPS", "TEST_DEPS"):
                section = a
            elif section == "TEST_DEPS":
                test_deps.add(a)
            elif section:
                deps.add(a)
        for link in calls(cmake, "target_link_libraries"):
            if link and link[0] == target:
                deps.update(a for a in link[1:] if a not in ("PUBLIC", "PRIVATE", "INTERFACE"))
            elif link and link[0] == target + "_tests":
                test_deps.update(a for a in link[1:] if a not in ("PUBLIC", "PRIVATE", "INTERFACE"))
        components[os.path.basename(folder)] = (folder, target, deps, test_deps)

include = re.compile(r'^\s*#\s*include\s*"([^"/]+)/', re.M)
gl_include = re.compile(r'^\s*#\s*include\s*<((?:epoxy|GL)/[^>]*)>', re.M)
net_include = re.compile(r'^\s*#\s*include\s*<((?:curl/|boost/beast|boost/asio)[^>]*)>', re.M)
problems = []
for name, (folder, target, deps, test_deps) in sorted(components.items()):
    root = os.path.join(top, folder)
    for dirpath, _, files in os.walk(root):
        rel = os.path.relpath(dirpath, root).split(os.sep)
        in_tests = rel[0] == "tests"
        for f in files:
            if not f.endswith((".cpp", ".hpp", ".h", ".c")):
                continue
            path = os.path.join(dirpath, f)
            if name not in gl_allowed:
                for m in gl_include.finditer(read(path)):
                    line = read(path).count("\n", 0, m.start()) + 1
                    problems.append(f"{os.path.relpath(path, top)}:{line}: includes <{m.group(1)}> but only velqa-gpu calls OpenGL")
            if name not in net_allowed:
                for m in net_include.finditer(read(path)):
                    line = read(path).count("\n", 0, m.start()) + 1
                    problems.append(f"{os.path.relpath(path, top)}:{line}: includes <{m.group(1)}> but requests go through velqa-store-net")
            for m in include.finditer(read(path)):
                other = m.group(1)
                if other == name or other not in components:
                    continue
                wanted = components[other][1]
                if wanted in deps or (in_tests and wanted in test_deps):
                    continue
                line = read(path).count("\n", 0, m.start()) + 1
                problems.append(f"{os.path.relpath(path, top)}:{line}: includes {other}/ but {target} does not name {wanted}")

for p in problems:
    print(p)
if problems:
    print(f"[check-includes] {len(problems)} include(s) of components not named in CMake", file=sys.stderr)
    sys.exit(1)
