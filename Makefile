# Brisamund: `make run` builds and starts the application, `make test` runs every test.
# Both install any missing Debian package first (scripts/packages.txt).
JOBS ?= $(shell nproc)

.PHONY: deps build run test bench fuzz golden clean

deps:
	@bash scripts/install-deps.sh

build: deps
	@bash scripts/build.sh build

run: build
	@bash scripts/run.sh

test: deps
	@bash scripts/test.sh

bench: build
	@bash scripts/bench.sh

fuzz: deps
	@bash scripts/fuzz.sh

# Writes the golden images of tests/golden/ again from the current drawing (on purpose only).
golden: deps
	@bash scripts/update-golden.sh

clean:
	rm -rf build build-*
