"""What the module's picker handlers are handed where no Flet control or
picker stands behind it: a field that is not on the page, which keeps
what a handler writes into it, and a picker's result made from a path,
so that a typed or given path goes through the same handler as a picked
one."""

from typing import Any


class Holder:
    """A field that is not on the page, for the module's handlers to write
    into: what they write comes back to the window as an event."""

    def __init__(self, value: Any = None):
        self.value = value

    def update(self):
        pass


class Picked:
    """A picker result made from a path."""

    class File:
        def __init__(self, path):
            self.path = path

    def __init__(self, path):
        self.files = [Picked.File(path)]
