# The extension imports its libraries from C when it is initialised, where
# PyInstaller's analysis cannot see them: PyMuPDF (as fitz, which is
# pymupdf), Pillow's Image and flet. Naming flet also brings in flet's own
# hook, which packs the desktop client.
hiddenimports = ["fitz", "pymupdf", "PIL.Image", "flet"]
