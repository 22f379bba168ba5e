"""Stand-ins for what the module is handed and what it calls: one set for
the tests, the allocation sweep and the benchmarks. Nothing here imports
the module itself, so that the sweep can import this before it sweeps the
module's own import."""

from types import SimpleNamespace

import fitz
from PIL import Image


# --- recording doubles -------------------------------------------------------

class Made:
    """What a recorded constructor returned: its kind and the arguments it got."""

    def __init__(self, kind, args, kwargs):
        self.kind, self.args, self.kwargs = kind, args, kwargs

    def __getattr__(self, name):
        try:
            return self.kwargs[name]
        except KeyError:
            raise AttributeError(name) from None

    def __repr__(self):
        return f"<{self.kind} {self.args!r} {self.kwargs!r}>"


class Callable:
    """A callable that logs its calls and returns `result` (or what `effect` gives)."""

    def __init__(self, log, name, result=None, effect=None):
        self.log, self.name, self.result, self.effect = log, name, result, effect

    def __call__(self, *args, **kwargs):
        self.log.append(("call", self.name, args, kwargs))
        if self.effect is not None:
            return self.effect(*args, **kwargs)
        return self.result


class Recorded:
    """An object that logs every attribute read and write on a shared log.
    Attributes live in a private dict; a read of a missing one raises AttributeError."""

    def __init__(self, log, name, **attrs):
        object.__setattr__(self, "_log", log)
        object.__setattr__(self, "_name", name)
        object.__setattr__(self, "_attrs", dict(attrs))

    @property
    def attrs(self):
        """The attributes as they stand, a live dict: what a test reads, puts
        or removes through it leaves no entry on the log."""
        return self._attrs

    def __getattr__(self, attr):
        self._log.append(("get", self._name, attr))
        try:
            return self._attrs[attr]
        except KeyError:
            raise AttributeError(attr) from None

    def __setattr__(self, attr, value):
        self._log.append(("set", self._name, attr, value))
        self._attrs[attr] = value


def constructor(log, kind):
    return Callable(log, kind, effect=lambda *a, **k: Made(kind, a, k))


def recording_ft(log):
    return Recorded(
        log,
        "ft",
        AlertDialog=constructor(log, "AlertDialog"),
        Text=constructor(log, "Text"),
        TextButton=constructor(log, "TextButton"),
    )


def recording_page(log, **overrides):
    window = Recorded(log, "window", destroy=Callable(log, "destroy"))
    attrs = dict(
        open=Callable(log, "open"),
        close=Callable(log, "close"),
        update=Callable(log, "update"),
        window=window,
        dialog=None,
    )
    attrs.update(overrides)
    return Recorded(log, "page", **attrs)


# --- the framework's objects -------------------------------------------------

class QuietField:
    """A text field that holds `value` and whose refresh does nothing."""

    # Slots keep the benchmarks' calls cheap; keeping nothing keeps the leak
    # hunt's memory flat over its many calls.
    __slots__ = ("value",)

    def __init__(self, value=""):
        self.value = value

    def update(self):
        pass


class Field(QuietField):
    """A text field that notes each refresh, by its name, on an order list
    shared with other fields (its own when none is given)."""

    def __init__(self, name, value="", order=None):
        super().__init__(value)
        self.name = name
        self.order = order if order is not None else []

    def update(self):
        self.order.append(self.name)


class Picked:
    def __init__(self, path):
        self.path = path


class FilesEvent:
    """A file picker's result: the picked paths, or files None when cancelled."""

    def __init__(self, *paths):
        self.files = [Picked(p) for p in paths] if paths else None


class FolderEvent:
    def __init__(self, path):
        self.path = path


def title_text(dlg):
    title = dlg.title
    return title.args[0] if isinstance(title, Made) else title.value


class QuietPage:
    """A page whose dialog steps do nothing (the benchmarks' and the leak
    hunt's: nothing kept, nothing grows)."""

    def __init__(self):
        self.dialog = None
        self.window = SimpleNamespace(destroy=lambda: None)

    def open(self, dlg):
        pass

    def close(self, dlg):
        pass

    def update(self):
        pass


class NoticePage(QuietPage):
    """A page that keeps the title texts of the dialogs opened on it."""

    def __init__(self):
        super().__init__()
        self.notices = []

    def open(self, dlg):
        self.notices.append(title_text(dlg))


class LoggedPage(NoticePage):
    """A page that also notes every step on a log shared with the fields
    (the allocation sweep compares whole logs between runs)."""

    def __init__(self, log):
        super().__init__()
        self.log = log
        self.window = SimpleNamespace(destroy=lambda: log.append("destroy"))

    def open(self, dlg):
        super().open(dlg)
        self.log.append("open " + self.notices[-1])

    def close(self, dlg):
        self.log.append("close")

    def update(self):
        self.log.append("page update")


def cheap_ft(seen=None):
    """The framework's three constructors as plain namespaces; `seen`, when
    given, is called with each constructor's positional arguments."""
    def watched(make):
        if seen is None:
            return make

        def noting(*args, **kwargs):
            seen(args)
            return make(*args, **kwargs)
        return noting

    return SimpleNamespace(
        AlertDialog=watched(lambda **kwargs: SimpleNamespace(**kwargs)),
        Text=watched(lambda value: SimpleNamespace(value=value)),
        TextButton=watched(lambda text, on_click: SimpleNamespace(text=text, on_click=on_click)),
    )


def image_args(event, image_field=None, width_field=None, height_field=None):
    """select_image's keyword arguments: the event and its three fields, a
    fresh Field("f") for each one not given."""
    return dict(e=event,
                image_field=Field("f") if image_field is None else image_field,
                width_field=Field("f") if width_field is None else width_field,
                height_field=Field("f") if height_field is None else height_field)


def process_args(pdf, image, folder, /, **changes):
    """process_pdf's keyword arguments for a run that stamps page 1 with a
    1 mm square and tells its outcome on a NoticePage, with `changes` applied."""
    values = dict(pdf_path=pdf, image_path=image, save_path=folder, x_mm="1", y_mm="1",
                  width_mm="1", height_mm="1", target_pages="1", page_interval="", page=NoticePage())
    values.update(changes)
    return values


# --- the libraries -------------------------------------------------------------

class QuietOpened:
    """What Image.open gives: a context manager whose image has `size` and
    `info`, and whose __exit__ returns `verdict`, or raises it when it is an
    exception."""

    def __init__(self, size=(4, 2), info=None, verdict=None):
        self.image = SimpleNamespace(size=size, info={} if info is None else info)
        self.verdict = verdict

    def __enter__(self):
        return self.image

    def __exit__(self, *args):
        if isinstance(self.verdict, BaseException):
            raise self.verdict
        return self.verdict


class Opened(QuietOpened):
    """An opened image whose __exit__ keeps the arguments of each call in `exits`."""

    def __init__(self, size=(4, 2), info=None, verdict=None):
        super().__init__(size, info, verdict)
        self.exits = []

    def __exit__(self, *args):
        self.exits.append(args)
        return super().__exit__(*args)


class LoggedOpened(QuietOpened):
    """An opened image that notes each exit on a shared log."""

    def __init__(self, log, size, info=None, verdict=None):
        super().__init__(size, info, verdict)
        self.log = log

    def __exit__(self, *args):
        # Logs are compared between runs: whether the block failed, not the exception object.
        self.log.append(f"exit {args[0] is None}")
        return super().__exit__(*args)


class Info:
    """An image's info whose lookup calls `on_get(key, default)` and finds nothing."""

    def __init__(self, on_get):
        self.on_get = on_get

    def get(self, key, default):
        self.on_get(key, default)
        return default


class ImageLibrary:
    """The image library, whose open gives `opened`; while that is None, the
    file is opened by the real library."""

    def __init__(self, opened=None):
        self.opened = opened

    def open(self, path):
        return Image.open(path) if self.opened is None else self.opened


class Pages(list):
    """A document that is only its pages: saving and closing do nothing."""

    def save(self, path):
        pass

    def close(self):
        pass


class FitzDouble:
    """fitz whose documents are the real ones (or `pages`, when given) seen
    through a WatchedDoc: the page count and the page lookup can be replaced,
    and the Rect arguments, the page indices visited and the closes are
    kept. Every other name is the library's."""

    def __init__(self, length=None, item=None, pages=None):
        self.length, self.item, self.pages = length, item, pages
        self.rects, self.visits, self.closes = [], [], 0

    def __getattr__(self, name):
        return getattr(fitz, name)

    def Rect(self, *args):
        self.rects.append(args)
        return fitz.Rect(*args)

    def open(self, path):
        return WatchedDoc(self, fitz.open(path) if self.pages is None else Pages(self.pages))


class WatchedDoc:
    def __init__(self, owner, doc):
        self.owner, self.doc = owner, doc

    def __len__(self):
        return self.owner.length() if self.owner.length else len(self.doc)

    def __getitem__(self, index):
        self.owner.visits.append(index)
        return self.owner.item(index) if self.owner.item else self.doc[index]

    def save(self, path):
        self.doc.save(path)

    def close(self):
        self.owner.closes += 1
        self.doc.close()


class Sink:
    """Standard output that keeps nothing: printed lines leave no buffer behind."""

    def write(self, text):
        return len(text)

    def flush(self):
        pass


# --- failures ------------------------------------------------------------------

def boom(*args, **kwargs):
    # A fresh exception each call: one raised again and again would grow its traceback.
    raise RuntimeError("boom")


def raiser(exc):
    """A callable that raises exc, whatever it is called with."""
    def raise_it(*args, **kwargs):
        raise exc
    return raise_it


# --- keyword names -------------------------------------------------------------

class KeyName(str):
    """A str subclass used as a keyword name."""


class RaisingName(str):
    """A keyword name whose comparison raises."""

    def __eq__(self, other):
        raise ZeroDivisionError("compared")

    __hash__ = str.__hash__
