# Thin entry points; the work is in scripts/.
.PHONY: setup build run test bench fuzz package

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

package: setup
	bash scripts/package.sh

fuzz: setup
	bash scripts/fuzz.sh
