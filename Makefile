# Thin entry points; the work is in scripts/.
.PHONY: setup build run test bench fuzz

setup:
	bash scripts/setup.sh

build: setup
	bash scripts/build.sh dev

run: setup
	bash scripts/run.sh

test: setup
	bash scripts/test.sh

bench: setup
	bash scripts/bench.sh
