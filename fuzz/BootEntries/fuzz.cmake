set(FUZZ_LIBRARIES TvRegUpd WindowsRegistry Filesystem ${TOVRA_FUZZ_LIBRARIES})
