"""A day written as date seals write it: `2027.01.03`, `'27.01.03`, or in
the Japanese era, `R9.01.03` and `令和9.1.3`.

The first year of an era is 元年: the form in kanji writes it `元`
(`令和元.5.1`), as the era's own name is written out there; the form with
the era's letter keeps the digit (`R1.05.01`), since that form is read as
numbers, the way forms and systems write it."""

import datetime

WESTERN, SHORT, ERA, ERA_KANJI = "western", "short", "era", "era_kanji"
FORMS = (WESTERN, SHORT, ERA, ERA_KANJI)
# Newest first: the first era that began on or before a day is that day's.
ERAS = (
    (datetime.date(2019, 5, 1), "R", "令和"),
    (datetime.date(1989, 1, 8), "H", "平成"),
    (datetime.date(1926, 12, 25), "S", "昭和"),
)
FIRST_YEAR = "元"


class NoEra(ValueError):
    """A day before the first era the seal knows."""


def era_of(day):
    """(letter, name, year of the era) of `day`; raises NoEra."""
    for start, letter, name in ERAS:
        if day >= start:
            return letter, name, day.year - start.year + 1
    raise NoEra(day.isoformat())


def date_text(day=None, form=WESTERN):
    """`day` (today when None) in `form`, one of FORMS; raises NoEra, and
    ValueError for a form it does not know."""
    day = day or datetime.date.today()
    if form == WESTERN:
        return f"{day.year}.{day.month:02}.{day.day:02}"
    if form == SHORT:
        return f"'{day.year % 100:02}.{day.month:02}.{day.day:02}"
    if form == ERA:
        letter, _, year = era_of(day)
        return f"{letter}{year}.{day.month:02}.{day.day:02}"
    if form == ERA_KANJI:
        _, name, year = era_of(day)
        return f"{name}{FIRST_YEAR if year == 1 else year}.{day.month}.{day.day}"
    raise ValueError(f"unknown date form {form!r}; one of {', '.join(FORMS)}")
