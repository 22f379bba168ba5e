"""Calls through the vector call protocol, made with ctypes, so that a
test can hand a function keyword names that no Python call can."""

import ctypes


def vectorcall(func, args, kwnames=()):
    """func called through the vector call protocol, with the last
    len(kwnames) arguments named by kwnames (which may hold anything);
    an empty kwnames passes NULL."""
    api = ctypes.pythonapi
    api.PyObject_Vectorcall.restype = ctypes.py_object
    api.PyObject_Vectorcall.argtypes = [ctypes.py_object, ctypes.c_void_p, ctypes.c_size_t, ctypes.c_void_p]
    argv = (ctypes.py_object * max(len(args), 1))(*args)
    names = tuple(kwnames)
    return api.PyObject_Vectorcall(func, ctypes.cast(argv, ctypes.c_void_p), len(args) - len(names),
                                   ctypes.c_void_p(id(names)) if names else None)
