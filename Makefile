# Two commands for a newcomer: `make demo` stamps a generated sample PDF,
# `make test` runs the test suite. Each sets up the virtual environment
# itself from a clean clone.

VENV ?= .venv
PY := $(VENV)/bin/python
PIP := $(PY) -m pip --disable-pip-version-check -q

.PHONY: demo test bench sanitize app install clean

$(PY):
	"$$(sh .ci/python312)" -m venv $(VENV)
	$(PIP) install --upgrade pip

install: $(PY)
	$(PIP) install '.[test]'

demo: install
	$(PY) examples/demo.py

test: install
	$(PY) -X dev -m pytest -q

bench: install
	$(PY) bench/run.py

clean:
	rm -rf build $(VENV) out
