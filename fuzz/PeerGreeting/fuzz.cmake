set(FUZZ_LIBRARIES TovraCore)
