# The fuzz targets: fuzz_NAME.cpp, each with its committed inputs in corpus/NAME.
set(FUZZ_TARGETS numbers levelfile settings typed keys script game editor records front)
