"""Random mixes of positional and keyword arguments, compared with a small
Python model of the binding rule: either the same arguments are bound, or
the call fails with the same error text at the definition line."""


from hypothesis import given, settings, strategies as st

import pdf_module
from support.doubles import KeyName, RaisingName
from support.tracebacks import module_entries
from support.vectorcall import vectorcall


class Token:
    """An argument whose use by the body shows which parameter it was bound to."""

    def __init__(self, number, seen):
        self.number, self.seen = number, seen

    def __repr__(self):
        return f"T{self.number}"

    # mm_to_pt: mm * 2.834
    def __mul__(self, other):
        return ("mm", self)

    # select_image: e.files is read, then each field is refreshed.
    @property
    def files(self):
        self.seen.append(("e", self))
        return None

    def update(self):
        self.seen.append(("update", self))

    # process_pdf: a false pdf_path shows the paths notice on the page.
    def __bool__(self):
        return False


notices = []


def revealed(name, result, seen):
    """The tokens that the body used, in parameter order."""
    if name == "mm_to_pt":
        return [result[1]]
    if name == "get_unique_filename":
        return list(result)
    if name == "select_image":
        return [token for _, token in seen]
    return [notices[0][0]]  # process_pdf: only the page shows


class JoinOs:
    """os for get_unique_filename: join gives back its arguments, and nothing exists."""

    class path:
        @staticmethod
        def join(directory, base_name):
            return (directory, base_name)

        @staticmethod
        def exists(path):
            return False


def model(fname, params, nargs, kwnames):
    """The binding rule: ('bound', [index of the argument for each parameter])
    or ('error', exception type, text)."""
    n, k = len(params), len(kwnames)
    count = "{}() takes exactly {} positional argument{} ({} given)".format
    plural = "" if n == 1 else "s"
    if k == 0:
        if nargs != n:
            return ("error", TypeError, count(fname, n, plural, nargs))
        return ("bound", list(range(nargs)))
    if nargs > n:
        return ("error", TypeError, count(fname, n, plural, nargs))
    bound = list(range(nargs))
    used = 0
    for j in range(nargs, n):
        name = params[j]
        found = next((i for i, kn in enumerate(kwnames) if kn is name), None)
        if found is None:
            for i, kn in enumerate(kwnames):
                if type(kn) is str:
                    equal = kn == name
                else:
                    try:
                        equal = bool(name == kn)
                    except ZeroDivisionError as exc:
                        return ("error", type(exc), str(exc))
                if equal:
                    found = i
                    break
        if found is None:
            return ("error", TypeError, count(fname, n, plural, j))
        bound.append(nargs + found)
        used += 1
    if used < k:
        for kn in kwnames:
            if any(kn is params[j] for j in range(nargs, n)):
                continue
            if not isinstance(kn, str):
                return ("error", TypeError, f"{fname}() keywords must be strings")
            if any(str.__eq__(kn, params[j]) for j in range(nargs, n)):
                continue
            text = str.__str__(kn)
            if any(str.__eq__(kn, params[j]) for j in range(nargs)):
                return ("error", TypeError, f"{fname}() got multiple values for keyword argument '{text}'")
            return ("error", TypeError, f"{fname}() got an unexpected keyword argument '{text}'")
    return ("bound", bound)


FUNCTIONS = ["mm_to_pt", "get_unique_filename", "select_image", "process_pdf"]


def keyword_name(params):
    texts = st.sampled_from(list(params) + ["bogus", "e", "mm", "page", "directory"])
    return st.one_of(
        texts.map(lambda t: next(p for p in params if p == t) if t in params else t),  # the interned name
        texts.map(lambda t: "".join(list(t))),  # equal text, another object
        texts.map(KeyName),
        texts.map(RaisingName),
        st.integers(0, 3),
    )


@st.composite
def calls(draw):
    name = draw(st.sampled_from(FUNCTIONS))
    params = getattr(pdf_module, name).__code__.co_varnames[:getattr(pdf_module, name).__code__.co_argcount]
    nargs = draw(st.integers(0, len(params) + 1))
    kwnames = draw(st.lists(keyword_name(params), max_size=len(params) + 1))
    return name, params, nargs, tuple(kwnames)


@settings(max_examples=400, deadline=None)
@given(calls())
def test_binding_matches_the_model(call):
    name, params, nargs, kwnames = call
    func = getattr(pdf_module, name)
    seen = []
    tokens = [Token(i, seen) for i in range(nargs + len(kwnames))]
    expected = model(name, params, nargs, kwnames)
    if name == "process_pdf" and expected[0] == "bound":
        expected = ("bound", expected[1][-1:])
    notices.clear()
    saved = pdf_module.os, pdf_module.show_dialog
    pdf_module.os = JoinOs
    pdf_module.show_dialog = lambda page, text: notices.append((page, text))
    try:
        result = vectorcall(func, tokens, kwnames)
    except Exception as exc:
        outcome = ("error", type(exc), str(exc))
        assert module_entries(exc) == [("pdf_module." + name, func.__code__.co_firstlineno)]
    else:
        outcome = ("bound", [tokens.index(t) for t in revealed(name, result, seen)])
    finally:
        pdf_module.os, pdf_module.show_dialog = saved
    assert outcome == expected, (name, nargs, kwnames)
