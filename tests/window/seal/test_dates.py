"""The day as date seals write it (pdf_stamp.dates): the four forms, the
eras' first days and their first years (元年), today's date by default."""

import datetime

import pytest

from pdf_stamp import dates

D = datetime.date


@pytest.mark.parametrize("day, form, text", [
    (D(2027, 1, 3), dates.WESTERN, "2027.01.03"),
    (D(2027, 1, 3), dates.SHORT, "'27.01.03"),
    (D(2027, 1, 3), dates.ERA, "R9.01.03"),
    (D(2027, 1, 3), dates.ERA_KANJI, "令和9.1.3"),
    (D(2000, 12, 31), dates.SHORT, "'00.12.31"),
    (D(2019, 5, 1), dates.ERA, "R1.05.01"),
    (D(2019, 5, 1), dates.ERA_KANJI, "令和元.5.1"),
    (D(2019, 12, 31), dates.ERA_KANJI, "令和元.12.31"),
    (D(2020, 1, 1), dates.ERA_KANJI, "令和2.1.1"),
    (D(2019, 4, 30), dates.ERA, "H31.04.30"),
    (D(2019, 4, 30), dates.ERA_KANJI, "平成31.4.30"),
    (D(1989, 1, 8), dates.ERA_KANJI, "平成元.1.8"),
    (D(1989, 1, 7), dates.ERA, "S64.01.07"),
    (D(1926, 12, 25), dates.ERA_KANJI, "昭和元.12.25"),
])
def test_day_in_each_form(day, form, text):
    assert dates.date_text(day, form) == text


def test_today_by_default_and_what_cannot_be_written():
    before = datetime.date.today()
    text = dates.date_text()
    assert text in {dates.date_text(before), dates.date_text(datetime.date.today())}
    with pytest.raises(dates.NoEra):
        dates.date_text(D(1926, 12, 24), dates.ERA)
    assert dates.date_text(D(1926, 12, 24), dates.WESTERN) == "1926.12.24"
    with pytest.raises(ValueError, match="unknown date form"):
        dates.date_text(D(2027, 1, 3), "iso")
