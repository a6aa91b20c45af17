# Runs the traversal suite under strace and fails when any system call that creates, truncates,
# writes, removes or renames names a path outside the game folder. Exits 77 (skipped) when strace
# can't trace here.
import os
import re
import shutil
import subprocess
import sys
import tempfile

test_binary = sys.argv[1]
if shutil.which("strace") is None:
    print("strace is not installed")
    sys.exit(77)
probe = subprocess.run(["strace", "-f", "-o", os.devnull, "true"], capture_output=True)
if probe.returncode != 0:
    print("strace cannot attach:", probe.stderr.decode(errors="replace").strip())
    sys.exit(77)

root = tempfile.mkdtemp(prefix="traversal-strace-")
trace_folder = tempfile.mkdtemp(prefix="traversal-trace-")
try:
    game = os.path.join(root, "game")
    os.mkdir(game)
    sentinel = os.path.join(root, "sentinel")
    with open(sentinel, "w") as out:
        out.write("sentinel")
    trace = os.path.join(trace_folder, "trace.txt")
    # LeakSanitizer can't run under ptrace; the sanitizer builds check leaks in their other runs.
    asan_options = ":".join(filter(None, [os.environ.get("ASAN_OPTIONS"), "detect_leaks=0"]))
    environment = dict(os.environ, RECOMP_TEST_GAME_FOLDER=game, ASAN_OPTIONS=asan_options)
    run = subprocess.run(["strace", "-f", "-qq", "-e", "trace=%file", "-o", trace, test_binary,
                          "--gtest_filter=Traversal.*"], env=environment, capture_output=True,
                         text=True)
    print(run.stdout[-2000:])
    if run.returncode != 0:
        print(run.stderr[-2000:])
        sys.exit(1)

    modifying = re.compile(
        r"^(?:\d+ +)?(open|openat|creat|unlink|unlinkat|rename|renameat|renameat2|mkdir|mkdirat|"
        r"rmdir|truncate|link|linkat|symlink|symlinkat)\((.*)$")
    quoted = re.compile(r'"((?:[^"\\]|\\.)*)"')
    outside = []
    checked = 0
    with open(trace) as lines:
        for line in lines:
            match = modifying.match(line)
            if not match:
                continue
            call, rest = match.groups()
            if call in ("open", "openat") and not re.search(r"O_WRONLY|O_RDWR|O_CREAT|O_TRUNC",
                                                             rest):
                continue
            for path in quoted.findall(rest):
                path = path.encode().decode("unicode_escape")
                if not os.path.isabs(path):
                    continue
                checked += 1
                inside = os.path.normpath(path) == game or os.path.normpath(path).startswith(
                    game + os.sep)
                if not inside:
                    outside.append(line.strip())
    with open(sentinel) as check:
        intact = check.read() == "sentinel"
    print(f"{checked} modifying paths checked")
    if outside or not intact or checked == 0:
        print("outside the game folder:\n" + "\n".join(outside))
        sys.exit(1)
finally:
    shutil.rmtree(root, ignore_errors=True)
    shutil.rmtree(trace_folder, ignore_errors=True)
