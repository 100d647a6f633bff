# The front door. Each target first makes sure the machine has what it needs.
.PHONY: test gau deps fuzz coverage bench

deps:
	@scripts/install-deps

# Both builds and every test: the native suites first, then the module's own
# build and the tests under Wine. Any failure fails the target. The tests of
# each build run side by side, as many at once as the machine has cores.
TEST_JOBS ?= $(shell nproc)

test: deps
	cmake --preset native
	cmake --build --preset native -j
	ctest --preset native -j $(TEST_JOBS)
	cmake --preset gau
	cmake --build --preset gau -j
	ctest --preset gau -j $(TEST_JOBS)

# The demo: builds the gauge and the host, flies flights/demo.csv, prints its
# timeline and leaves in out/demo/ the event log, the cockpit audio, the plot
# of the flight, the gauge's face in its four states and the review page.
.PHONY: demo
demo: deps
	cmake --preset gau
	cmake --build --preset gau -j --target Kelmora kelmora-host
	mkdir -p out/demo
	./kelmora fly flights/demo.csv --log out/demo/events.jsonl --audio out/demo/cockpit.wav \
		--plot out/demo/flight.png --frames out/demo/gauge.png --page out/demo/index.html

# The module as it ships: build/gau/Kelmora.gau.
gau: deps
	cmake --preset gau
	cmake --build --preset gau -j --target Kelmora

# The release for pilots: build/dist/Kelmora-1.0.zip with the module, its
# README.TXT (release/README.TXT, with CRLF) and the license, the same bytes
# from every clone.
.PHONY: dist
dist: gau
	mkdir -p build/dist
	./kelmora make-dist build/gau/Kelmora.gau build/dist

# The gauge's own sources as kelmora_core builds them natively (the compiler
# helpers belong to the module alone), the fake Windows and DirectSound
# behind them, and the fake panel host, which needs the gauge's records.
CORE_SOURCES = $(filter-out gauge/compiler_helpers.cpp,$(wildcard alert/*.cpp gauge/*.cpp sound/*.cpp))
FAKE_PLATFORM_SOURCES = tests/platform/fake_platform.cpp tests/platform/fake_windows.cpp \
	tests/platform/fake_dsound.cpp
FAKE_PANEL_SOURCES = tests/platform/fake_panel.cpp

# Two libFuzzer targets, each for FUZZ_SECONDS (60 by default), from their
# committed seeds: the chunk walk (seeds in tests/fuzz/seeds) and the call
# sequences a host can make (seeds in tests/fuzz/call-sequence-seeds). Inputs
# they find collect in build/fuzz/<target>-corpus; a crash leaves its input
# in build/fuzz/ and fails the target.
FUZZ_SECONDS ?= 60
FUZZ_FLAGS = -std=c++20 -g -O1 -ffp-contract=off -fsanitize=fuzzer,address,undefined \
	-fno-sanitize-recover=all -I tests/platform -I tests -I .

fuzz: deps
	mkdir -p build/fuzz/wave-parser-corpus build/fuzz/call-sequence-corpus
	clang++ $(FUZZ_FLAGS) tests/fuzz/wave_parser_fuzz.cpp sound/wave_reader.cpp $(FAKE_PLATFORM_SOURCES) \
		-o build/fuzz/wave_parser_fuzz
	clang++ $(FUZZ_FLAGS) tests/fuzz/call_sequence_fuzz.cpp $(CORE_SOURCES) $(FAKE_PLATFORM_SOURCES) \
		$(FAKE_PANEL_SOURCES) -o build/fuzz/call_sequence_fuzz
	build/fuzz/wave_parser_fuzz -max_total_time=$(FUZZ_SECONDS) -artifact_prefix=build/fuzz/ \
		build/fuzz/wave-parser-corpus tests/fuzz/seeds
	build/fuzz/call_sequence_fuzz -max_total_time=$(FUZZ_SECONDS) -artifact_prefix=build/fuzz/ \
		build/fuzz/call-sequence-corpus tests/fuzz/call-sequence-seeds

# Line and branch coverage of alert/ and sound/ from the native tests (the
# soak left out), built with gcov instrumentation and without the sanitizers,
# whose checks would show as branches of their own. The report with every
# line and branch is build/coverage/report/index.html.
COVERAGE_REPORT = gcovr --root . --object-directory build/coverage \
	--exclude-directories 'build/coverage/CMakeFiles/[0-9.]+$$' --filter 'alert/' --filter 'sound/' \
	--exclude-throw-branches

coverage: deps
	cmake --preset coverage
	cmake --build --preset coverage -j
	find build/coverage -name '*.gcda' -delete
	ctest --preset coverage
	mkdir -p build/coverage/report
	$(COVERAGE_REPORT) --txt --html-details build/coverage/report/index.html
	$(COVERAGE_REPORT) --txt --branches

# The benchmark table, before and after: every figure measured on this tree
# and on the tree of BENCH_BEFORE, a git ref (a commit, a branch or a tag),
# by default the commit main was at when the work measured here began; set
# it to measure against another, as in `make bench BENCH_BEFORE=main`. That
# tree is checked out in build/bench-before, a worktree with builds of its
# own. This tree's measuring steps (tools/bench) run on both trees in turn,
# five times each, and the table gives each figure's medians side by side;
# the rows are kept in build/bench/rows.tsv. A step that fails is named, the
# table is printed without it, and the target fails. EvaluateAlerts is measured
# natively at -O2 without sanitizers, and its instructions are counted there
# and in the module's own 32-bit x87 code, built natively by the x87 preset.
BENCH_BEFORE ?= 36ec13c
BENCH_BEFORE_TREE = build/bench-before

# What the measuring steps run, built in the tree $(1).
define bench_builds
cd $(1) && cmake --preset bench && cmake --build --preset bench -j --target evaluate_alerts_bench evaluate_alerts_pass
cd $(1) && cmake --preset x87 && cmake --build --preset x87 -j --target evaluate_alerts_pass
cd $(1) && cmake --preset gau && cmake --build --preset gau -j --target Kelmora kelmora-host initialize_bench
endef

bench: deps
	tools/bench/before-tree $(BENCH_BEFORE) $(BENCH_BEFORE_TREE)
	$(call bench_builds,.)
	$(call bench_builds,$(BENCH_BEFORE_TREE))
	mkdir -p build/bench
	tools/bench/compare $(BENCH_BEFORE_TREE) . build/bench >build/bench/rows.tsv; status=$$?; \
		tools/bench/report <build/bench/rows.tsv; exit $$status
