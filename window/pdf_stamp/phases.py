"""The window's life as one state machine, without Flet, gathered in one
name: its values (pdf_stamp.values: `Life` and its parts), what happens to
it and what it asks for (pdf_stamp.events), how it moves on
(pdf_stamp.steps: `step(life, event)` -> (the next Life, the effects)) and
what it shows (pdf_stamp.view: `view(life)`).

A batch (several PDFs picked together, or a folder's) is the same life:
one run, counted in files and pages, stoppable until its last save, and
ended by one summary instead of a notice per PDF."""

from pdf_stamp.events import *  # noqa: F401,F403
from pdf_stamp.steps import STEPS, remember, step  # noqa: F401
from pdf_stamp.values import *  # noqa: F401,F403
from pdf_stamp.view import Memo, View, close_question, close_title, view  # noqa: F401
