"""The module's functions, as the module itself tells them: one source for
every check that should reach each function.

The published functions are the objects of the module's own function type
in its namespace, in the order the module binds them; their parameters and
first lines are those of their code objects. The functions that calls make
(the exit answers) are found by calling each published function once with
stand-ins that take anything, and keeping every function of that type that
the call hands on. A check derives its cases from FUNCTIONS where it can;
where it needs a case written for a function, require_cases() fails and
names each function that has none. Nothing here needs a test framework, so
that the allocation sweep's own interpreter can use it too."""

from dataclasses import dataclass

import pdf_module


@dataclass(frozen=True)
class Function:
    name: str  # __name__, which case tables lead their labels with
    qualname: str
    maker: str | None  # the published function whose calls make it; None for a published one
    params: tuple  # the parameters, from the code object
    first_line: int  # the definition line, where binding failures are reported
    sample: object  # the published function itself, or one that a call made

    def __repr__(self):
        return self.name


def _function_type():
    kinds = {type(value) for value in vars(pdf_module).values() if type(value).__module__ == "pdf_module"}
    assert len(kinds) == 1, kinds
    return kinds.pop()


FUNCTION_TYPE = _function_type()


def _described(function, maker=None):
    code = function.__code__
    return Function(function.__name__, function.__qualname__, maker, code.co_varnames[:code.co_argcount],
                    code.co_firstlineno, function)


class _Anything:
    """Takes every read, call and operation and gives itself back; false,
    empty, a number to multiply. Whatever is handed to it, as an argument
    or an attribute's value, goes on `seen`."""

    def __init__(self, seen):
        object.__setattr__(self, "_seen", seen)

    def __getattr__(self, name):
        return self

    def __setattr__(self, name, value):
        self._seen.append(value)

    def __call__(self, *args, **kwargs):
        self._seen.extend(args)
        self._seen.extend(kwargs.values())
        return self

    def __bool__(self):
        return False

    def __iter__(self):
        return iter(())

    def __mul__(self, other):
        return self

    __rmul__ = __truediv__ = __rtruediv__ = __add__ = __radd__ = __sub__ = __mul__


def _handed_on(seen):
    """Every object in seen, and in the lists, tuples and dicts in it."""
    stack = list(seen)
    while stack:
        item = stack.pop()
        yield item
        if isinstance(item, (list, tuple)):
            stack.extend(item)
        elif isinstance(item, dict):
            stack.extend(item.values())


def _made_by(published):
    """The functions that a call of each published function hands on."""
    made = {}
    libraries = {name: vars(pdf_module)[name] for name in ("fitz", "Image", "os", "ft")}
    seen = []
    try:
        for name in libraries:
            setattr(pdf_module, name, _Anything(seen))
        for maker in published:
            seen.clear()
            try:
                maker.sample(*(_Anything(seen) for _ in maker.params))
            except Exception:  # noqa: BLE001 - only what it hands on matters here
                pass
            for item in _handed_on(seen):
                if type(item) is FUNCTION_TYPE and item.__qualname__ not in made and item not in PUBLISHED:
                    made[item.__qualname__] = _described(item, maker.name)
    finally:
        for name, value in libraries.items():
            setattr(pdf_module, name, value)
    return sorted(made.values(), key=lambda f: f.first_line)


PUBLISHED = tuple(value for value in vars(pdf_module).values() if type(value) is FUNCTION_TYPE)
PUBLISHED_FUNCTIONS = tuple(_described(function) for function in PUBLISHED)
MADE_FUNCTIONS = tuple(_made_by(PUBLISHED_FUNCTIONS))
# Every function of the module: the published ones in their order, then those that calls make.
FUNCTIONS = PUBLISHED_FUNCTIONS + MADE_FUNCTIONS
NAMES = tuple(f.name for f in FUNCTIONS)
assert len(set(NAMES)) == len(NAMES), NAMES


def uncovered(names, functions=FUNCTIONS):
    """The functions of `functions` that no name in `names` stands for."""
    names = set(names)
    return [f.name for f in functions if f.name not in names]


def require_cases(check, names, where, functions=FUNCTIONS):
    """Fails, naming each function of `functions` that `names` (the
    functions a check has cases for) leaves out, and where its case goes."""
    missing = uncovered(names, functions)
    assert not missing, f"{check}: no case for {', '.join(missing)}; write one in {where}"


def leading_names(labels):
    """The function names that case labels begin with ("mm_to_pt big int")."""
    return {label.split()[0] for label in labels}
