# Rebuilds trees off the interface's thread: one worker builds one tree at a time (the module
# releases Python's lock while it grows), a timer on Blender's thread writes each finished
# tree into its object. The newest setting wins: a request for a tree whose build is in flight
# cancels that build, and only a tree's latest request is kept waiting.
import queue
import threading
import time

import bpy

from . import description, module, tree_mesh

POLL_SECONDS = 0.02


class _Job:
    def __init__(self, tree_object, generation, preset, leaves):
        # By name: an undo meanwhile makes new objects, and the old reference would dangle.
        self.key = tree_object.name_full
        self.generation = generation
        self.preset = preset
        self.leaves = leaves
        self.cancel = None
        self.tree = None
        self.error = None
        self.seconds = 0.0


_lock = threading.Lock()
_waiting = {}  # object key -> the newest job not started
_running = None  # the job being built
_finished = queue.Queue()
_generations = {}  # object key -> generation of its newest request
_wake = threading.Condition(_lock)
_worker = None
counts = {"built": 0, "cancelled": 0, "refused": 0}  # builds the worker ended, by outcome


def request(tree_object):
    """Asks for a rebuild of a tree object from its preset and leaf sources; returns at once."""
    settings = tree_object.sylvek
    leaves = tuple(_leaf_input(source) for source in (settings.leaf_source_1,
                                                      settings.leaf_source_2))
    with _lock:
        key = tree_object.name_full
        generation = _generations.get(key, 0) + 1
        _generations[key] = generation
        _waiting[key] = _Job(tree_object, generation, description.read_preset(settings), leaves)
        if _running is not None and _running.key == key and _running.cancel is not None:
            _running.cancel.cancel()
        _wake.notify()
    _start()
    if not bpy.app.timers.is_registered(poll):
        bpy.app.timers.register(poll, first_interval=POLL_SECONDS)


def _leaf_input(source):
    if source is None or source.type != "MESH":
        return None
    return tree_mesh.read_leaf_source(source, bpy.context.evaluated_depsgraph_get())


def _start():
    global _worker
    if _worker is None or not _worker.is_alive():
        _worker = threading.Thread(target=_work, name="sylvek-rebuild", daemon=True)
        _worker.start()


def _work():
    global _running
    sylvek = module.load()
    while True:
        with _lock:
            while not _waiting:
                _wake.wait()
            key = next(iter(_waiting))
            job = _waiting.pop(key)
            job.cancel = sylvek.Cancel()
            _running = job
        start = time.perf_counter()
        outcome = "built"
        try:
            job.tree = sylvek.build(job.preset, leaves=job.leaves, cancel=job.cancel)
        except sylvek.Cancelled:
            outcome = "cancelled"
        except Exception as error:  # the module's refusal, or a preset or leaf it cannot read
            job.error = str(error) or type(error).__name__
            outcome = "refused"
        job.seconds = time.perf_counter() - start
        with _lock:
            counts[outcome] += 1
            _finished.put(job)  # before the worker is seen idle, so busy() never skips it
            _running = None


@bpy.app.handlers.persistent
def forget(*_):
    """Handler before a file loads: the builds asked for belong to the old file's objects, and
    must not land in the new file's objects of the same names."""
    with _lock:
        _waiting.clear()
        _generations.clear()
        if _running is not None and _running.cancel is not None:
            _running.cancel.cancel()


def building(tree_object):
    """Whether a build of this tree is on the worker now."""
    with _lock:
        return _running is not None and _running.key == tree_object.name_full


def busy():
    with _lock:
        return bool(_waiting) or _running is not None or not _finished.empty()


def poll():
    """Timer: writes finished builds into their objects. Returns the next interval, or None
    when nothing is left to wait for."""
    apply_finished()
    return POLL_SECONDS if busy() else None


def apply_finished():
    """Writes every finished build that is still its tree's newest into the tree's object."""
    while True:
        try:
            job = _finished.get_nowait()
        except queue.Empty:
            return
        with _lock:
            newest = _generations.get(job.key) == job.generation
        if newest and (job.tree is not None or job.error is not None):
            _apply(job)


def _apply(job):
    tree_object = bpy.data.objects.get(job.key)
    if tree_object is None or not tree_object.sylvek.is_tree:
        return  # deleted, renamed or baked meanwhile
    settings = tree_object.sylvek
    if tree_object.mode == "EDIT":
        # Edit Mode holds its own copy of the mesh and writes it back on leaving.
        settings.status = "the tree is in Edit Mode: leave it, then change a field to rebuild"
        return
    if job.error is not None:
        settings.status = job.error  # the last tree stays
        return
    tree_mesh.write_wood(tree_object.data, job.tree)
    tree_mesh.write_leaves(tree_object, job.tree)
    settings.status = ""
    settings.build_seconds = job.seconds


def wait(timeout=600.0):
    """Blocks until every requested build has finished and been written (for scripts and
    tests, which run without the interface's timers)."""
    end = time.monotonic() + timeout
    while busy():
        apply_finished()
        if time.monotonic() > end:
            raise TimeoutError("the Sylvek tree builds did not finish in time")
        time.sleep(0.002)
    apply_finished()
