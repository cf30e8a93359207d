set(FUZZ_LIBRARIES TovraAmcastNet TovraRml Filesystem ${TOVRA_FUZZ_LIBRARIES})
