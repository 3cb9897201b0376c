"""Runs a command and prints "wall-seconds cpu-seconds" to standard error: the wall time until
the command ended (when its caller has its answer) and the CPU time of the command and of every
process it left running (a large build leaves one to free its memory), waited for."""
import ctypes
import os
import resource
import sys
import time

PR_SET_CHILD_SUBREAPER = 36
ctypes.CDLL(None).prctl(PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0)
start = time.monotonic()
pid = os.fork()
if pid == 0:
    os.execvp(sys.argv[1], sys.argv[1:])
_, status = os.waitpid(pid, 0)
wall = time.monotonic() - start
while True:
    try:
        os.wait()
    except ChildProcessError:
        break
usage = resource.getrusage(resource.RUSAGE_CHILDREN)
print(f"{wall:.3f} {usage.ru_utime + usage.ru_stime:.2f}", file=sys.stderr)
sys.exit(os.waitstatus_to_exitcode(status))
