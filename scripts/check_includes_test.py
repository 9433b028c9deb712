#!/usr/bin/env python3
"""The include check on small trees: a screen that reaches the GPU layer fails it, so does a
namespace that is not its component's and a folder that reaches a concern its rules keep apart; the tree as the components' CMake calls allow it passes.
Exits 1 when a case goes wrong."""
import os
import subprocess
import sys
import tempfile

check = os.path.join(os.path.dirname(os.path.abspath(__file__)), "check_includes.py")

CMAKE = """set(VELQA_COMPONENTS
  native/velqa-gpu
  native/velqa-ui
  native/velqa-screens
  native/velqa-store-net
  native/velqa-account-host
  native/velqa-shell-desktop
)
"""
COMPONENTS = {
    "velqa-gpu": "velqa_component(velqa-gpu DEPS fmt::fmt)",
    "velqa-ui": "velqa_component(velqa-ui DEPS velqa-gpu)",
    "velqa-screens": "velqa_component(velqa-screens DEPS velqa-ui)",
    "velqa-store-net": "velqa_component(velqa-store-net DEPS fmt::fmt)",
    "velqa-account-host": "velqa_component(velqa-account-host DEPS velqa-store-net)",
    "velqa-shell-desktop": "velqa_component(velqa-shell-desktop DEPS velqa-screens)",
}
GOOD = {
    "native/velqa-gpu/gpu.hpp": "#include <epoxy/gl.h>\n",
    "native/velqa-ui/context.hpp": '#include "velqa-gpu/gpu.hpp"\n',
    "native/velqa-screens/home.cpp": '#include "velqa-ui/context.hpp"\nnamespace velqa::screens {\nvoid home();\n}\n',
    "native/velqa-store-net/client.cpp": "namespace velqa::storenet {\nnamespace {\nint calls;\n}\n}\n",
    "native/velqa-shell-desktop/main.cpp": "namespace velqa::shell {\nint run();\n}\n",
}
# (case, extra file, its text, whether the check must refuse the tree)
CASES = [
    ("tree as named passes", None, None, False),
    ("screen includes the GPU layer", "native/velqa-screens/play.cpp", '#include "velqa-gpu/gpu.hpp"\n', True),
    ("screen header includes the GPU layer", "native/velqa-screens/play.hpp", '  #  include "velqa-gpu/gl_device.hpp"\n', True),
    ("screen calls OpenGL itself", "native/velqa-screens/play.cpp", "#include <epoxy/gl.h>\n", True),
    ("toolkit includes GL headers", "native/velqa-ui/draw.cpp", "#include <GL/gl.h>\n", True),
    ("lower component includes a later one", "native/velqa-gpu/x.cpp", '#include "velqa-screens/home.hpp"\n', True),
    ("screen test includes the GPU layer", "native/velqa-screens/tests/t.cpp", '#include "velqa-gpu/gpu.hpp"\n', True),
    ("screen makes its own HTTP request", "native/velqa-screens/fetch.cpp", "#include <curl/curl.h>\n", True),
    ("toolkit opens its own socket", "native/velqa-ui/net.hpp", "#include <boost/asio/ip/tcp.hpp>\n", True),
    ("screen declares the toolkit's namespace", "native/velqa-screens/play.cpp", "namespace velqa::ui {\nvoid play();\n}\n", True),
    ("the namespace the components shared", "native/velqa-gpu/device.hpp", "namespace velqa::render::gpu {\nstruct Device {};\n}\n", True),
    ("nested form of another's namespace", "native/velqa-ui/x.cpp", "namespace velqa {\nnamespace screens {\nint x;\n}\n}\n", True),
    ("library helper namespace outside velqa", "native/velqa-ui/x.cpp", "namespace helpers {\nint x;\n}\n", True),
    ("dashed component keeps its dash", "native/velqa-store-net/x.cpp", "namespace velqa::store_net {\nint x;\n}\n", True),
    ("test in another component's namespace", "native/velqa-screens/tests/t.cpp", "namespace velqa::ui::testing {\nint x;\n}\n", True),
    ("own namespace, nested", "native/velqa-screens/play.cpp", "namespace velqa::screens::testing {\nint x;\n}\n", False),
    ("forward declaration in another's namespace", "native/velqa-screens/play.hpp", "namespace velqa::ui {\nclass Ui;\nstruct Rect;\n}\n", False),
    ("test helper namespace outside velqa", "native/velqa-screens/tests/t.cpp", "namespace play_test {\nint x;\n}\n", False),
    ("media reaches sign-in", "native/velqa-store-net/media/x.cpp", '#include "velqa-store-net/sign_in/commands.hpp"\n', True),
    ("media reaches a file at the top", "native/velqa-store-net/media/x.hpp", '#include "velqa-store-net/service_client.hpp"\n', True),
    ("identity reaches the account worker", "native/velqa-store-net/identity/x.hpp", '#include "velqa-store-net/account/worker.hpp"\n', True),
    ("media reads releases and calls the service", "native/velqa-store-net/media/x.cpp",
     '#include "velqa-store-net/media/session.hpp"\n#include "velqa-store-net/release/signed_release.hpp"\n#include "velqa-store-net/service/call.hpp"\n', False),
    ("the account worker reaches every concern", "native/velqa-store-net/account/x.cpp", '#include "velqa-store-net/sign_in/commands.hpp"\n#include "velqa-store-net/media/session.hpp"\n', False),
    ("a media test reaches sign-in", "native/velqa-store-net/tests/x.cpp", '#include "velqa-store-net/sign_in/commands.hpp"\n', False),
    ("scene playback reaches the account", "native/velqa-account-host/scene/x.cpp", '#include "velqa-account-host/account/sign_in.hpp"\n', True),
    ("scene playback reaches the store steps", "native/velqa-account-host/scene/x.hpp", '#include "velqa-account-host/store_steps.hpp"\n', True),
    ("scene playback reaches the host's spine", "native/velqa-account-host/scene/x.hpp",
     '#include "velqa-account-host/host.hpp"\n#include "velqa-account-host/scene/scene_clock.hpp"\n#include "velqa-store-net/media/session.hpp"\n', False),
    ("namespaces in comments and strings", "native/velqa-ui/y.cpp", '// namespace velqa::screens {\nconst char* s = "namespace velqa::gpu {";\n', False),
]


def make_tree(root, extra, text):
    with open(os.path.join(root, "CMakeLists.txt"), "w") as f:
        f.write(CMAKE)
    for name, call in COMPONENTS.items():
        os.makedirs(os.path.join(root, "native", name, "tests"), exist_ok=True)
        with open(os.path.join(root, "native", name, "CMakeLists.txt"), "w") as f:
            f.write(call + "\n")
    for path, body in list(GOOD.items()) + ([(extra, text)] if extra else []):
        os.makedirs(os.path.dirname(os.path.join(root, path)), exist_ok=True)
        with open(os.path.join(root, path), "w") as f:
            f.write(body)


failed = 0
for case, extra, text, refused in CASES:
    with tempfile.TemporaryDirectory() as root:
        make_tree(root, extra, text)
        r = subprocess.run([sys.executable, check, root], capture_output=True, text=True)
        if (r.returncode != 0) != refused or (refused and extra not in r.stdout):
            failed += 1
            print(f"FAIL {case}: exit {r.returncode}\n{r.stdout}{r.stderr}")
        else:
            print(f"ok   {case}")
sys.exit(1 if failed else 0)
