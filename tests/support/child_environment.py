"""The environment of a program a test starts, built by the test: a small base
and the test's own variables, nothing else of the caller's, so that a ports
folder, a state folder, a home or a display of the caller changes no verdict."""

import os

# A caller's PATH may lead to wrappers that read its home.
SYSTEM_PATH = "/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin"
# A sanitized child reads its leak suppressions there, as its test does.
SANITIZER_OPTIONS = ("ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS")


def child_environment(**variables):
    """The system's PATH, a locale every machine has, the sanitizers' options
    of the build under test, then `variables` over them."""
    env = {"PATH": SYSTEM_PATH, "LANG": "C.UTF-8"}
    env.update({name: os.environ[name] for name in SANITIZER_OPTIONS if name in os.environ})
    env.update(variables)
    return env


def private_folders(folder):
    """A home, state, configuration, cache, data and runtime folder below
    `folder`, each private, named as the programs look for them."""
    names = {"HOME": "home", "XDG_STATE_HOME": "state", "XDG_CONFIG_HOME": "config",
             "XDG_CACHE_HOME": "cache", "XDG_DATA_HOME": "data", "XDG_RUNTIME_DIR": "runtime"}
    folders = {}
    for variable, name in names.items():
        path = os.path.join(folder, name)
        os.makedirs(path, mode=0o700, exist_ok=True)
        folders[variable] = path
    return folders


def desktop_session(folder, display, **variables):
    """What the programs of a test's own desktop get: its display, the session
    bus the test runs in (dbus-run-session's), private user folders below
    `folder`, then `variables` over them."""
    env = private_folders(folder)
    env.update(DISPLAY=display, DBUS_SESSION_BUS_ADDRESS=os.environ["DBUS_SESSION_BUS_ADDRESS"])
    env.update(variables)
    return child_environment(**env)
