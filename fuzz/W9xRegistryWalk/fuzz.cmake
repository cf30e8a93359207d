set(FUZZ_LIBRARIES WindowsRegistry Filesystem ${TOVRA_FUZZ_LIBRARIES})
