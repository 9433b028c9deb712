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
velqa-store-net's agents (the shell and the lesson player keep libcurl's URL parser for their
address checks).
Each component declares its own namespace: velqa-X is velqa::X with the dashes dropped
(velqa-store-net: velqa::storenet), but for the few named in NAMESPACES. A block of another
velqa namespace that only forward-declares classes is allowed; so are helper namespaces
outside velqa in tests/ and fuzz/ (names kept apart in unity batches).
Inside velqa-account-host and velqa-store-net, the folders named in FOLDER_RULES include only
the folders of their own component that the rules give them (media/ does not reach sign_in/).
Prints each include or namespace that breaks this and exits 1; exits 0 when there are none.
Usage: check_includes.py [TREE] (the tree this script lies in by default).
"""
import os
import re
import sys

top = sys.argv[1] if len(sys.argv) > 1 else os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
gl_allowed = {"velqa-gpu", "velqa-shell-desktop"}
net_allowed = {"velqa-store-net", "velqa-shell-desktop"}
url_parser_allowed = {"velqa-player"}  # <curl/...> for curl_url only
# Components whose namespace is not velqa::<folder name less "velqa-" and its dashes>.
NAMESPACES = {
    "velqa-shell-desktop": "velqa::shell",
    "ab-search": "absearch",
    "model-runtime": "modelrt",
    "kifu-book-v2-before-fixes": "velqa::legacy",
}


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

# Folders of one component whose concerns must not reach each other: for each folder named,
# what of its own component its files may include (folders, or single files at its top). The
# component's top, folders not named, tests/ and fuzz/ are not limited.
FOLDER_RULES = {
    # The scene lesson's playback needs no account, study or lesson opening: of the host it
    # reaches only the spine.
    "velqa-account-host": {
        "scene": {"scene", "host.hpp"},
    },
    # The service client by concern. The account worker (account/) and the client on top run
    # every concern's commands and are not limited.
    "velqa-store-net": {
        "disk": {"disk"},
        "service": {"service", "builtin_service_keys.hpp"},
        "identity": {"identity", "disk", "service"},
        "release": {"release", "catalog", "identity", "disk", "service"},  # the mirror rule
        "media": {"media", "release", "service"},
        "catalog": {"catalog", "identity", "service"},
        "device": {"device", "account", "identity", "disk", "service"},
        "sign_in": {"sign_in", "device", "account", "identity", "service"},
    },
}


def folder_problem(name, rel, included):
    """The complaint about an include of the component's own `included` path from a file in
    folder rel (a list), or None when the folder may reach it."""
    rules = FOLDER_RULES.get(name, {})
    if len(rel) == 0 or rel[0] not in rules:
        return None
    allowed = rules[rel[0]]
    parts = included.split("/")
    if (len(parts) > 1 and parts[0] in allowed) or (len(parts) == 1 and parts[0] in allowed):
        return None
    return f"{rel[0]}/ may include of {name} only {', '.join(sorted(allowed))}"


def namespace_of(name):
    if name in NAMESPACES:
        return NAMESPACES[name].split("::")
    return ["velqa", name.removeprefix("velqa-").replace("-", "")]


def code_only(text):
    """Comments, literals and preprocessor lines blanked, line breaks kept."""
    blank = lambda m: re.sub(r"[^\n]", " ", m.group(0))
    text = re.sub(r"""//[^\n]*|/\*.*?\*/|R"(\w*)\((?:.|\n)*?\)\1"|"(?:\\.|[^"\\\n])*"|'(?:\\.|[^'\\\n])*'""",
                  blank, text, flags=re.S)
    return re.sub(r"^[ \t]*#[^\n]*(?:\\\n[^\n]*)*", blank, text, flags=re.M)


namespace_open = re.compile(r"\bnamespace\s+((?:\w+\s*::\s*)*\w+)?\s*\{")
forward_only = re.compile(
    r"^(?:\s*(?:class|struct|union|enum(?:\s+class|\s+struct)?)\s+\w+(?:\s*:\s*[\w:]+)?\s*;)*\s*$")


def named_namespaces(code):
    """(line, full name as a list, body) of each named namespace the file opens."""
    opens = {m.end() - 1: m for m in namespace_open.finditer(code)}
    stack, found = [], []
    for i, ch in enumerate(code):
        if ch == "{":
            outer = stack[-1] if stack else []
            m = opens.get(i)
            if m and m.group(1):
                full = outer + [s.strip() for s in m.group(1).split("::")]
                found.append((code.count("\n", 0, m.start()) + 1, full, i))
                stack.append(full)
            else:
                stack.append(outer + [""] if m else outer)
        elif ch == "}" and stack:
            stack.pop()
    result = []
    for line, full, start in found:
        depth, end = 0, len(code)
        for k in range(start, len(code)):
            depth += code[k] == "{"
            depth -= code[k] == "}"
            if depth == 0:
                end = k
                break
        result.append((line, full, code[start + 1:end]))
    return result


def namespace_problems(path, label, want, in_tests):
    out = []
    for line, full, body in named_namespaces(code_only(read(path))):
        if "" in full or full[:len(want)] == want or full == want[:len(full)]:
            continue  # the component's own, one inside an anonymous namespace, or velqa itself
        if forward_only.match(re.sub(r"\bnamespace\s+\w+\s*\{([^{}]*)\}", r"\1", body)):
            continue
        if in_tests and full[0] not in ("velqa", want[0]):
            continue
        out.append(f"{label}:{line}: declares namespace {'::'.join(full)}, but its component's is {'::'.join(want)}")
    return out


include = re.compile(r'^\s*#\s*include\s*"([^"/]+)/', re.M)
own_include = re.compile(r'^\s*#\s*include\s*"([^"/]+)/([^"]+)"', re.M)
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
            problems += namespace_problems(path, os.path.relpath(path, top), namespace_of(name), rel[0] in ("tests", "fuzz"))
            if name not in gl_allowed:
                for m in gl_include.finditer(read(path)):
                    line = read(path).count("\n", 0, m.start()) + 1
                    problems.append(f"{os.path.relpath(path, top)}:{line}: includes <{m.group(1)}> but only velqa-gpu calls OpenGL")
            if name not in net_allowed:
                for m in net_include.finditer(read(path)):
                    if name in url_parser_allowed and m.group(1).startswith("curl/"):
                        continue
                    line = read(path).count("\n", 0, m.start()) + 1
                    problems.append(f"{os.path.relpath(path, top)}:{line}: includes <{m.group(1)}> but requests go through velqa-store-net")
            folder = [] if rel == ["."] else rel
            for m in own_include.finditer(read(path)):
                if m.group(1) != name:
                    continue
                complaint = folder_problem(name, folder, m.group(2))
                if complaint:
                    line = read(path).count("\n", 0, m.start()) + 1
                    problems.append(f"{os.path.relpath(path, top)}:{line}: includes {name}/{m.group(2)} but {complaint}")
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
    print(f"[check-includes] {len(problems)} include(s) of components not named in CMake or of folders the rules keep apart, or namespaces not the component's",
          file=sys.stderr)
    sys.exit(1)
