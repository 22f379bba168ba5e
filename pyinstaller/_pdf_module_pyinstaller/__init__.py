"""PyInstaller's hook for pdf_module, found through the distribution's
`pyinstaller40` entry point: an app that imports pdf_module packs with what
the module needs and no flags of its own."""

import os


def get_hook_dirs():
    return [os.path.dirname(__file__)]
