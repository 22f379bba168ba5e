"""Processes that tests start: each in a session of its own, and always ended
with everything it started, so that a test that fails or times out leaves
nothing running for the next one (a desktop client, a type checker's node,
a one-file build's child), among them code run in a fresh interpreter of
this environment (run_python), and outside tools found without running a
pyenv shim (tool). Also the rule for a tool a test needs: skipped
with the reason on a newcomer's machine, a failure naming the tool where
PDFM_REQUIRE_TOOLS is set (CI), so that a run cannot pass by skipping."""

import importlib.util
import os
import resource
import signal
import subprocess
import sys
import textwrap
import time

import pytest


def require(missing, why=""):
    """Skips, or under PDFM_REQUIRE_TOOLS fails, when anything is missing."""
    if not missing:
        return
    text = f"needs {', '.join(missing)}" + (f" ({why})" if why else "")
    if os.environ.get("PDFM_REQUIRE_TOOLS"):
        pytest.fail(text + "; PDFM_REQUIRE_TOOLS is set, so a missing tool is a failure", pytrace=False)
    pytest.skip(text)


def ci_script(name, *args, env=None, timeout=120):
    """One of the checkout's shell scripts in .ci/, run by /bin/sh with the
    system's own tools after PATH (the run against the installed wheel
    strips PATH of them, and the scripts need head, grep and the like)."""
    from support import ROOT
    env = dict(os.environ if env is None else env)
    env["PATH"] = f"{env.get('PATH', '')}:/usr/bin:/bin"
    return run(["/bin/sh", os.path.join(ROOT, ".ci", name), *args], env=env, cwd=ROOT, timeout=timeout)


def tool(name):
    """The first `name` on PATH that is no pyenv shim, found as the Makefile
    finds its CMake (.ci/tool), without running a shim; None where there is
    none."""
    done = ci_script("tool", name)
    return done.stdout.strip() if done.returncode == 0 else None


def missing_packers():
    """flet's packer and PyInstaller, those of them this environment lacks."""
    flet = os.path.join(os.path.dirname(sys.executable), "flet")
    return [name for name, there in (("flet-cli", os.path.exists(flet)),
                                     ("PyInstaller", importlib.util.find_spec("PyInstaller"))) if not there]


def members(sid):
    """The processes of session sid that are still alive (zombies excluded)."""
    found = []
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open(f"/proc/{entry}/stat", "rb") as f:
                stat = f.read()
        except OSError:
            continue
        # The command name may hold blanks and parentheses: fields count from the last ")".
        fields = stat[stat.rindex(b")") + 2:].split()
        if fields[0] != b"Z" and int(fields[3]) == sid:
            found.append(int(entry))
    return found


def end_session(sid, grace=5.0):
    """Ends every process of session sid: a polite SIGTERM first, so that a
    program can end what it started, then SIGKILL for what is left."""
    for sig, wait in ((signal.SIGTERM, grace), (signal.SIGKILL, 10.0)):
        pids = members(sid)
        if not pids:
            return
        for pid in pids:
            try:
                os.kill(pid, sig)
            except ProcessLookupError:
                pass
        deadline = time.monotonic() + wait
        while members(sid) and time.monotonic() < deadline:
            time.sleep(0.05)
    left = members(sid)
    assert not left, f"processes of session {sid} survived SIGKILL: {left}"


class Group:
    """A command started as the leader of a new session. `stop` ends the
    whole session, whatever the command started in the meantime."""

    def __init__(self, command, **popen):
        self.proc = subprocess.Popen(command, start_new_session=True, **popen)
        self.sid = self.proc.pid

    def pids(self):
        return members(self.sid)

    def stop(self, grace=5.0):
        try:
            end_session(self.sid, grace)
        finally:
            try:
                self.proc.wait(timeout=10)
            except subprocess.TimeoutExpired:
                pass

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.stop()


def run(command, *, timeout, **popen):
    """subprocess.run with capture, in a session of its own that is ended
    when the command is done, fails or times out."""
    popen.setdefault("stdout", subprocess.PIPE)
    popen.setdefault("stderr", subprocess.PIPE)
    popen.setdefault("text", True)
    with Group(command, **popen) as group:
        try:
            out, err = group.proc.communicate(timeout=timeout)
        except subprocess.TimeoutExpired:
            group.stop(grace=1.0)
            out, err = group.proc.communicate()
            raise subprocess.TimeoutExpired(command, timeout, out, err) from None
    return subprocess.CompletedProcess(command, group.proc.returncode, out, err)


def run_python(code, env=None, cwd=None, stack_kib=None):
    """Runs code in a fresh interpreter of this environment, its main thread's
    stack limited to stack_kib when given; returns the CompletedProcess."""
    full_env = dict(os.environ)
    if env:
        full_env.update(env)

    def limit_stack():
        hard = resource.getrlimit(resource.RLIMIT_STACK)[1]
        resource.setrlimit(resource.RLIMIT_STACK, (stack_kib * 1024, hard))

    return run([sys.executable, "-c", textwrap.dedent(code)], env=full_env, cwd=cwd, timeout=120,
               preexec_fn=limit_stack if stack_kib else None)


def clean_output(result):
    """The stdout of a finished run_python() that exited cleanly, with no
    sanitizer report, less the stamping runs' own progress lines."""
    assert result.returncode == 0, (result.returncode, result.stdout[-2000:], result.stderr[-4000:])
    assert "Sanitizer" not in result.stderr, result.stderr[-4000:]
    return "\n".join(line for line in result.stdout.splitlines()
                     if not line.startswith(("DEBUG: Inserting image at ", "処理完了: ")))
