set(FUZZ_LIBRARIES TovraCore TovraImageFileCommon ${TOVRA_FUZZ_LIBRARIES})
