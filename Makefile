# The front door. Each target first makes sure the machine has what it needs.
.PHONY: test gau deps fuzz

deps:
	@scripts/install-deps

# Both builds and every test: the native suites first, then the module's own
# build and the tests under Wine. Any failure fails the target.
test: deps
	cmake --preset native
	cmake --build --preset native -j
	ctest --preset native -j 4
	cmake --preset gau
	cmake --build --preset gau -j
	ctest --preset gau

# The module as it ships: build/gau/Kelmora.gau.
gau: deps
	cmake --preset gau
	cmake --build --preset gau -j --target Kelmora

# The chunk walk under libFuzzer for FUZZ_SECONDS (60 by default), from the
# seeds in tests/fuzz/seeds. Inputs it finds collect in build/fuzz/corpus; a
# crash leaves its input in build/fuzz/ and fails the target. The fake
# platform is linked because the reader's resource look-up lives beside the
# walk.
FUZZ_SECONDS ?= 60
FUZZ_SOURCES = tests/fuzz/wave_parser_fuzz.cpp sound/wave_reader.cpp tests/platform/fake_platform.cpp \
	tests/platform/fake_windows.cpp tests/platform/fake_dsound.cpp

fuzz: deps
	mkdir -p build/fuzz/corpus
	clang++ -std=c++20 -g -O1 -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=all \
		-I tests/platform -I . $(FUZZ_SOURCES) -o build/fuzz/wave_parser_fuzz
	build/fuzz/wave_parser_fuzz -max_total_time=$(FUZZ_SECONDS) -artifact_prefix=build/fuzz/ \
		build/fuzz/corpus tests/fuzz/seeds
