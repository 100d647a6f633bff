# The front door. Each target first makes sure the machine has what it needs.
.PHONY: test gau deps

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
